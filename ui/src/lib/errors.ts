// Error texts as the core gives them, ready to show.
const LIMIT = "[gmail-limit]";

function rawText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") return (e as { message: string }).message;
  const json = JSON.stringify(e);
  return json === undefined ? String(e) : json;
}

export function errorText(e: unknown): string {
  return rawText(e).replace(`${LIMIT} `, "");
}

// The failure's kind as the core gives it beside the message ("network",
// "auth", "signed_out", …), or null when it came without one.
export function errorKind(e: unknown): string | null {
  if (e === null || typeof e !== "object") return null;
  const kind = (e as { kind?: unknown }).kind;
  return typeof kind === "string" ? kind : null;
}

export function isGmailLimit(e: unknown): boolean {
  if (typeof e === "string") return e.includes(LIMIT);
  if (e instanceof Error) return e.message.includes(LIMIT);
  if (e !== null && typeof e === "object") {
    const m = (e as { message?: unknown }).message;
    return typeof m === "string" && m.includes(LIMIT);
  }
  return false;
}
