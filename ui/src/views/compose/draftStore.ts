// The local copy of each open editor, in the web view's local storage under
// "draft:" + the editor's key. Storage failures are ignored: the copy is a
// safety net, never a reason to stop the user.

const PREFIX = "draft:";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const draftStore = {
  get<T = unknown>(key: string): T | undefined {
    try {
      const raw = storage()?.getItem(PREFIX + key);
      if (raw == null) return undefined;
      const value = JSON.parse(raw) as unknown;
      return value === null || typeof value !== "object" ? undefined : (value as T);
    } catch {
      return undefined;
    }
  },
  set(key: string, value: unknown): void {
    try {
      storage()?.setItem(PREFIX + key, JSON.stringify(value));
    } catch {
      // full or refused storage: the copy is skipped
    }
  },
  remove(key: string): void {
    try {
      storage()?.removeItem(PREFIX + key);
    } catch {
      // ignored as above
    }
  },
};

export const metaKey = (key: string) => `${key}:meta`;

export function storedDraftId(key: string): string | null {
  const meta = draftStore.get<{ draftId?: unknown }>(metaKey(key));
  return typeof meta?.draftId === "string" && meta.draftId !== "" ? meta.draftId : null;
}
