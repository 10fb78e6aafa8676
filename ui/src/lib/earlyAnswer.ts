// An answer asked for ahead of the view that will use it: its promise, and
// its value once it is in, so that the view can be drawn with it at once.
// It is kept a short while only: what a later read finds could have changed.
export interface EarlyAnswer<T> {
  askedAt: number;
  answer: Promise<T>;
  value?: T;
}

export const EARLY_ANSWER_KEPT_MS = 2000;

// Notes the value when it comes; `failed` runs when it does not.
export function askEarly<T>(answer: Promise<T>, now: number, failed?: () => void): EarlyAnswer<T> {
  const early: EarlyAnswer<T> = { askedAt: now, answer };
  answer.then(
    (value) => {
      early.value = value;
    },
    () => failed?.(),
  );
  return early;
}

// An answer that is in already.
export function answeredEarly<T>(value: T, now: number): EarlyAnswer<T> {
  return { askedAt: now, answer: Promise.resolve(value), value };
}

// The answer while it is young enough to use, else null.
export function stillFresh<E extends EarlyAnswer<unknown>>(early: E | null, now: number): E | null {
  return early && now - early.askedAt <= EARLY_ANSWER_KEPT_MS ? early : null;
}
