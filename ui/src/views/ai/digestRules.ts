// Rules of the digest dialog: the cache of each period and the texts its
// copy buttons put on the clipboard.
import type { Digest, DigestItem } from "@/lib/types";

export type DigestDays = 1 | 7;

export const DIGEST_FRESH_MS = 15 * 60_000;

export interface DigestEntry {
  digest: Digest;
  at: number;
}

export function freshEntry(entry: DigestEntry | undefined, now: number): DigestEntry | undefined {
  return entry && now - entry.at < DIGEST_FRESH_MS ? entry : undefined;
}

// "1. text" on each line, counted from 1.
export function devTasksText(items: DigestItem[]): string {
  return items.map((item, i) => `${i + 1}. ${item.text}`).join("\n");
}

// The text, and " – " with the amount when there is one.
export function billingText(items: DigestItem[]): string {
  return items.map((item) => (item.amount ? `${item.text} – ${item.amount}` : item.text)).join("\n");
}

export function digestEmpty(d: Digest): boolean {
  return d.open.length + d.dev_tasks.length + d.billing.length + d.answered.length === 0;
}
