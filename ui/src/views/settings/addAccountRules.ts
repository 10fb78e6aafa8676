// The IMAP form of the add-account dialog.
import type { ImapAccountInput, ImapGuess } from "@/lib/types";

export const EMPTY_IMAP_FORM: ImapAccountInput = {
  email: "",
  name: "",
  imap_host: "",
  imap_port: 993,
  smtp_host: "",
  smtp_port: 465,
  username: "",
  password: "",
};

// Typed hosts stay; the proposed ports always replace the typed ones.
export function applyGuess(form: ImapAccountInput, guess: ImapGuess): ImapAccountInput {
  return {
    ...form,
    imap_host: form.imap_host || guess.imap_host,
    smtp_host: form.smtp_host || guess.smtp_host,
    imap_port: guess.imap_port,
    smtp_port: guess.smtp_port,
  };
}

export function portValue(text: string): number {
  return /^\d+$/.test(text.trim()) ? Number(text.trim()) : 0;
}

export function canAdd(form: ImapAccountInput, busy: boolean): boolean {
  return !busy && form.email.includes("@") && form.password !== "" && form.imap_host.trim() !== "" && form.smtp_host.trim() !== "";
}

export function inputToSend(form: ImapAccountInput): ImapAccountInput {
  return { ...form, username: form.username || form.email };
}
