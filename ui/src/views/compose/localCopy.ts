// What the compose view keeps in its local copy after a change.

export interface ComposeCopy {
  to: string;
  cc: string;
  subject: string;
  body: string;
  files: string[];
}

// The copy to write, or null when every field is empty again: then the copy
// is removed, so that text the user deleted does not come back next time.
export function composeCopy(c: ComposeCopy): ComposeCopy | null {
  const empty = c.to === "" && c.cc === "" && c.subject === "" && c.body === "" && c.files.length === 0;
  return empty ? null : { to: c.to, cc: c.cc, subject: c.subject, body: c.body, files: c.files };
}

// The stored copy read back: anything malformed counts as absent.
export function readComposeCopy(v: unknown): Partial<ComposeCopy> {
  if (!v || typeof v !== "object") return {};
  const o = v as Record<string, unknown>;
  const out: Partial<ComposeCopy> = {};
  for (const k of ["to", "cc", "subject", "body"] as const) if (typeof o[k] === "string") out[k] = o[k];
  if (Array.isArray(o.files)) out.files = o.files.filter((f): f is string => typeof f === "string");
  return out;
}
