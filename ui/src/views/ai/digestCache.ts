// The digest of each period, kept for the page's whole run across openings.
import type { DigestDays, DigestEntry } from "./digestRules";

export const digestCache = new Map<DigestDays, DigestEntry>();
