// The fixture core as the page sees it: `window.__TB_SHELL__` answering the
// core's commands from in-memory fixtures, and `window.__TB_FIXTURE__`, the
// test's handle on it (call log, overrides, events, dialog answers).
import { COMMAND_KEYS } from "./commands";
import { defaultFixtures, type FixtureData } from "./data";
import { aiHandlers } from "./handlers/ai";
import { appHandlers } from "./handlers/app";
import { mailHandlers } from "./handlers/mail";
import type { Args, Ctx, Handlers } from "./handlers/types";
import type { ShellImage } from "../../src/lib/shell";

// How one command answers instead of its fixture: a rejection text (with
// the kind the core would give it, as the real shims reject then), a fixed
// result, a delay (page clock time), or held until the test releases it.
export interface Override {
  reject?: string;
  kind?: string;
  result?: unknown;
  delayMs?: number;
  hold?: boolean;
}

// A list of overrides is used one per call; the last one stays.
export type OverrideRule = Override | Override[];

export interface FixtureOptions {
  data?: Partial<FixtureData>;
  overrides?: Record<string, OverrideRule>;
}

export interface CallRecord {
  name: string;
  args: Args;
  at: number;
}

export interface FixtureControl {
  data: FixtureData;
  calls: CallRecord[];
  override(name: string, rule: OverrideRule | null): void;
  emit(event: string, payload?: unknown): void;
  // Answers held calls of `name` (all when `count` is left out); resolves
  // them with their fixture answer, or with `outcome` when given.
  release(name: string, outcome?: Override, count?: number): number;
  held(name: string): number;
  answerDialog(answer: unknown): void;
  listeners(event: string): number;
  keptStartViews: unknown[];
}

const HANDLERS: Handlers = { ...appHandlers, ...mailHandlers, ...aiHandlers };

export function missingKeys(): string[] {
  return Object.keys(COMMAND_KEYS).filter((name) => !HANDLERS[name]);
}

interface Held {
  name: string;
  run: (outcome?: Override) => void;
}

export function installFixtureCore(options: FixtureOptions = {}): FixtureControl {
  const data: FixtureData = { ...defaultFixtures(), ...structuredClone(options.data ?? {}) };
  const overrides = new Map<string, Override[]>(Object.entries(options.overrides ?? {}).map(([k, v]) => [k, Array.isArray(v) ? [...v] : [v]]));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const held: Held[] = [];
  const dialogAnswers: unknown[] = [];
  const calls: CallRecord[] = [];

  const emit = (event: string, payload: unknown = null) => {
    for (const cb of [...(listeners.get(event) ?? [])]) queueMicrotask(() => cb(structuredClone(payload)));
  };
  const ctx: Ctx = { data, emit };

  const nextOverride = (name: string): Override | undefined => {
    const list = overrides.get(name);
    if (!list || list.length === 0) return undefined;
    return list.length > 1 ? list.shift() : list[0];
  };

  const answer = (name: string, args: Args, o: Override | undefined): Promise<unknown> => {
    if (o?.reject !== undefined) return Promise.reject(o.kind === undefined ? o.reject : Object.assign(new Error(o.reject), { kind: o.kind }));
    if (o && "result" in o) return Promise.resolve(structuredClone(o.result));
    try {
      return Promise.resolve(structuredClone(HANDLERS[name](args, ctx)));
    } catch (e) {
      return Promise.reject(e instanceof Error ? e.message : e);
    }
  };

  const invoke = (name: string, args: Args = {}): Promise<unknown> => {
    calls.push({ name, args: structuredClone(args), at: Date.now() });
    if (!Object.prototype.hasOwnProperty.call(COMMAND_KEYS, name) || !HANDLERS[name]) return Promise.reject(`Command ${name} not found`);
    for (const key of COMMAND_KEYS[name])
      if (!(key in args)) return Promise.reject(`invalid args \`${key}\` for command \`${name}\`: command ${name} missing required key ${key}`);
    const o = nextOverride(name);
    if (o?.hold)
      return new Promise((resolve, reject) => {
        held.push({
          name,
          run: (outcome) => answer(name, args, outcome ?? { ...o, hold: false }).then(resolve, reject),
        });
      });
    if (o?.delayMs)
      return new Promise((resolve, reject) => {
        setTimeout(() => answer(name, args, o).then(resolve, reject), o.delayMs);
      });
    return answer(name, args, o);
  };

  // What the page handed over as the copy of its start, as the desktop window would keep it.
  const keptStartViews: unknown[] = [];
  const nextDialog = (): Promise<never> | Promise<unknown> => Promise.resolve(dialogAnswers.length > 0 ? dialogAnswers.shift() : null);

  window.__TB_SHELL__ = {
    invoke,
    listen: (event, cb) => {
      const set = listeners.get(event) ?? new Set();
      set.add(cb);
      listeners.set(event, set);
      return Promise.resolve(() => {
        set.delete(cb);
      });
    },
    dialog: {
      open: () => nextDialog() as Promise<string | string[] | null>,
      save: () => nextDialog() as Promise<string | null>,
      images: () => nextDialog() as Promise<ShellImage[] | null>,
      clipboardImage: () => nextDialog() as Promise<ShellImage | null>,
    },
    keepStartView: (view) => {
      keptStartViews.push(view);
      return Promise.resolve(null);
    },
  };

  const control: FixtureControl = {
    data,
    calls,
    override(name, rule) {
      if (rule === null) overrides.delete(name);
      else overrides.set(name, Array.isArray(rule) ? [...rule] : [rule]);
    },
    emit,
    release(name, outcome, count) {
      let done = 0;
      for (let i = 0; i < held.length && (count === undefined || done < count);) {
        if (held[i].name !== name) {
          i++;
          continue;
        }
        const [h] = held.splice(i, 1);
        h.run(outcome);
        done++;
      }
      return done;
    },
    held: (name) => held.filter((h) => h.name === name).length,
    answerDialog(a) {
      dialogAnswers.push(a);
    },
    listeners: (event) => listeners.get(event)?.size ?? 0,
    keptStartViews,
  };
  (window as unknown as { __TB_FIXTURE__: FixtureControl }).__TB_FIXTURE__ = control;
  return control;
}

declare global {
  interface Window {
    __TB_FIXTURE__?: FixtureControl;
  }
}
