// The status line's text, and whether the server search that wrote it still
// stands: its words go once the search text changes, and its count once its
// results are dropped (closed, another folder, typing).
export interface StatusLine {
  text: string;
  // Set when a server search wrote the text.
  search?: { query: string; withResults: boolean };
}

export function shownStatus(line: StatusLine, searchText: string, remoteShown: boolean): string {
  const s = line.search;
  if (!s) return line.text;
  if (searchText.trim() !== s.query) return "";
  if (s.withResults && !remoteShown) return "";
  return line.text;
}
