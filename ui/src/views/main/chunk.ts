// A view's chunk: fetched once and shared by whoever asks for it. A fetch
// that fails (the page's files are read while the window starts, on a busy
// machine too) is tried again at once, a few times; after the last failure
// the next ask starts afresh, so a view that waits is never left empty by
// one failed read.
export const CHUNK_TRIES = 3;

export interface Chunk<T> {
  // The chunk's value once it is in.
  value(): T | null;
  // Resolves with the value, or with null when every try failed.
  fetch(): Promise<T | null>;
}

export function chunk<T>(load: () => Promise<T>, tries = CHUNK_TRIES): Chunk<T> {
  let loaded: T | null = null;
  let pending: Promise<T | null> | null = null;
  const attempt = (left: number): Promise<T | null> =>
    load().then(
      (value) => (loaded = value),
      () => {
        if (left > 1) return attempt(left - 1);
        pending = null;
        return null;
      },
    );
  return {
    value: () => loaded,
    fetch: () => (pending ??= attempt(tries)),
  };
}
