// Templates and signatures: lists of {name, body} from the settings.

import type { Snippet } from "@/lib";

export type { Snippet };

// The HTML of the signature named `name`, or "" (no signature) when none is.
export function signatureBody(signatures: Snippet[], name: string): string {
  return signatures.find((s) => s.name === name)?.body ?? "";
}

// A template put into a body: alone into a blank one, else after a blank line.
export function withTemplate(body: string, text: string): string {
  return body.trim() === "" ? text : `${body.trimEnd()}\n\n${text}`;
}

// The AI's new text above the quoted history it was not shown.
export function withQuote(main: string, quote: string): string {
  return quote === "" ? main : `${main.trimEnd()}\n\n${quote}`;
}
