import type { FixtureData } from "../data";

export type Args = Record<string, unknown>;

export interface Ctx {
  data: FixtureData;
  emit(event: string, payload?: unknown): void;
}

// A handler answers a command from the fixtures; a thrown string or Error
// becomes the rejection text, as the core's error message would.
export type Handler = (args: Args, ctx: Ctx) => unknown;
export type Handlers = Record<string, Handler>;
