// A very long plain text is shown cut, with a button for the rest: laying
// out megabytes of text at once holds the reader (and the page's memory)
// for seconds. The cut falls at the end of a line where one is near, and
// never inside a character.

export const LONG_TEXT_LIMIT = 200_000;

export interface ShownText {
  text: string;
  // Characters left out; 0 when the whole text is shown.
  hidden: number;
}

export function cutLongText(text: string, whole: boolean, limit = LONG_TEXT_LIMIT): ShownText {
  if (whole || text.length <= limit) return { text, hidden: 0 };
  let end = limit;
  const lineEnd = text.lastIndexOf("\n", limit);
  if (lineEnd >= limit * 0.9) end = lineEnd;
  else {
    const code = text.charCodeAt(end - 1);
    if (code >= 0xd800 && code <= 0xdbff) end -= 1; // the first half of a surrogate pair stays with its second
  }
  return { text: text.slice(0, end), hidden: text.length - end };
}
