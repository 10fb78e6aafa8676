// The texts of the update notice and of a failed update.

// Each "## " at the start of a line becomes "v" ("## 0.24.0" → "v0.24.0").
export function notesText(notes: string): string {
  return notes.replace(/^## /gm, "v");
}

// The last three lines of the update log's tail.
export function lastLines(text: string, n = 3): string {
  return text.split("\n").slice(-n).join("\n");
}
