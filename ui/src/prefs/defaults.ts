import type { Snippet } from "@/lib/types";

export type Theme = "light" | "dark" | "system";

export interface PrefsRecord {
  theme: Theme;
  density: "comfortable" | "compact";
  syncInterval: number;
  notifications: boolean;
  markRead: "open" | "delay" | "manual";
  remoteImages: "always" | "ask";
  confirmSend: boolean;
  replyAllDefault: boolean;
  aiAutoSummary: boolean;
  aiThreadSummary: boolean;
  quickReplies: Snippet[];
  aiTone: "formal" | "friendly" | "short";
  calendarAuto: boolean;
  reminderMinutes: number;
  emojiAuto: boolean;
}

// The record as held by the page: the known keys plus whatever else was
// stored (keys of other versions travel through unchanged).
export type Prefs = PrefsRecord & Record<string, unknown>;

export const DEFAULT_QUICK_REPLIES: Snippet[] = [
  { name: "Patvirtink", body: "Patvirtink ir padėkok. Trumpai." },
  { name: "Mandagiai atsisakyk", body: "Mandagiai atsisakyk, palik galimybę bendradarbiauti ateityje." },
  { name: "Paprašyk daugiau info", body: "Paprašyk trūkstamos informacijos, kad galėčiau atsakyti." },
  { name: "Padėkok", body: "Trumpai padėkok ir patvirtink, kad gavau." },
  { name: "Atsakysiu vėliau", body: "Patvirtink, kad gavau, ir parašyk, kad atsakysiu išsamiau per kelias dienas." },
];

export const DEFAULT_PREFS: Prefs = {
  theme: "system",
  density: "comfortable",
  syncInterval: 30,
  notifications: true,
  markRead: "open",
  remoteImages: "always",
  confirmSend: true,
  replyAllDefault: false,
  aiAutoSummary: false,
  aiThreadSummary: true,
  quickReplies: DEFAULT_QUICK_REPLIES,
  aiTone: "formal",
  calendarAuto: true,
  reminderMinutes: 15,
  emojiAuto: true,
};
