// Address texts as the core stores them: `Name <addr>`, `"Name" <addr>`,
// `<addr>` or a bare address.

const NAMED = /^\s*"?([^"<]*)"?\s*<([^>]*)>/;

// The name of an address text, the address when the name is empty, or the
// whole text when it is not of the named form.
export function displayName(text: string): string {
  const m = NAMED.exec(text);
  if (!m) return text;
  const name = m[1].trim();
  return name !== "" ? name : m[2];
}

// The address itself, for comparing: inside the first angle brackets if any.
export function addressKey(text: string): string {
  const m = /<([^>]*)>/.exec(text);
  return (m ? m[1] : text).trim().toLowerCase();
}
