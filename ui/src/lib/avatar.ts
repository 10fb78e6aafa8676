// The avatar's colour and character, from the sender's address text.
import { addressKey, displayName } from "./address";

export const AVATAR_PALETTE = ["indigo", "sky", "emerald", "amber", "rose", "violet", "teal", "orange"] as const;
export type AvatarColor = (typeof AVATAR_PALETTE)[number];

export function avatarColor(address: string): AvatarColor {
  const key = addressKey(address);
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) | 0;
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

export function avatarInitial(address: string): string {
  const name = displayName(address).replace(/^["'\s]+/, "");
  const m = /[\p{L}\p{N}]/u.exec(name);
  return m ? m[0].toUpperCase() : "?";
}
