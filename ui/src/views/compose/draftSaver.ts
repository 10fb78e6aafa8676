// The server draft of one editor: saved 4 s after the last change, at most
// one save in flight (the latest record waits behind it), and settled before
// a send, a schedule or a discard so that these use the draft it made.
import { draftStore, metaKey, storedDraftId } from "./draftStore";

export const AUTOSAVE_DELAY_MS = 4_000;

export interface DraftFields {
  to: string;
  cc: string;
  subject: string;
  body: string;
  attachments: string[];
  [other: string]: unknown;
}

export interface DraftCommands {
  saveDraft(input: Record<string, unknown>): Promise<string | null>;
  deleteDraft(draftId: string): Promise<unknown>;
}

export interface SaverState {
  draftId: string | null;
  savedAt: number | null;
}

export class DraftSaver<R extends DraftFields = DraftFields> {
  private draftId: string | null;
  private savedAt: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private latest: R | null = null;
  private inFlight: Promise<void> | null = null;
  private queued = false;
  // Counts clears: an answer from before the last clear belongs to no editor.
  private generation = 0;
  private listeners = new Set<() => void>();
  private snapshot: SaverState;

  constructor(
    private readonly key: string,
    private readonly commands: DraftCommands,
    startingDraftId: string | null = null,
  ) {
    this.draftId = storedDraftId(key) ?? startingDraftId;
    this.snapshot = { draftId: this.draftId, savedAt: null };
  }

  // The same object until something changes (for useSyncExternalStore).
  state(): SaverState {
    return this.snapshot;
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private changed() {
    this.snapshot = { draftId: this.draftId, savedAt: this.savedAt };
    for (const fn of this.listeners) fn();
  }

  // Keeps the latest record without starting anything (a change of files or
  // signature only).
  update(record: R) {
    this.latest = record;
  }

  // A change of body, subject, To or Cc (or of the enabled flag).
  edited(record: R, enabled: boolean) {
    this.latest = record;
    this.cancelTimer();
    if (!enabled || (record.body.trim() === "" && record.subject.trim() === "")) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.save();
    }, AUTOSAVE_DELAY_MS);
  }

  cancelTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private save() {
    if (this.inFlight) {
      this.queued = true;
      return;
    }
    const rec = this.latest;
    if (!rec || rec.body.trim() === "" || rec.to.trim() === "") return;
    const gen = this.generation;
    const sentId = this.draftId;
    // Files and pictures go only into the sent message, never the draft.
    const input = { ...rec, attachments: [], draft_id: sentId, inline_images: [] };
    const run = this.commands.saveDraft(input).then(
      (id) => this.answered(gen, sentId, id ?? ""),
      () => {},
    );
    this.inFlight = run.then(() => {
      this.inFlight = null;
      if (this.queued && gen === this.generation) {
        this.queued = false;
        this.save();
      }
    });
  }

  private answered(gen: number, sentId: string | null, id: string) {
    if (gen !== this.generation) {
      // The editor was cleared meanwhile: a draft this save made is nobody's.
      if (id !== "" && id !== sentId) this.commands.deleteDraft(id).catch(() => {});
      return;
    }
    if (id !== "") {
      this.draftId = id;
      draftStore.set(metaKey(this.key), { draftId: id });
    }
    this.savedAt = Date.now();
    this.changed();
  }

  // Stops waiting saves and waits for the one in flight; gives the draft id
  // that a send or a schedule must use.
  async settle(): Promise<string | null> {
    this.cancelTimer();
    this.queued = false;
    while (this.inFlight) await this.inFlight;
    return this.draftId;
  }

  // Forgets the local copy and the draft id; deletes the server draft when
  // asked. An answer still on its way is dropped (see answered).
  clear(deleteServer = true) {
    this.cancelTimer();
    this.queued = false;
    this.generation++;
    const id = this.draftId;
    draftStore.remove(this.key);
    draftStore.remove(metaKey(this.key));
    this.draftId = null;
    this.savedAt = null;
    this.changed();
    if (deleteServer && id) this.commands.deleteDraft(id).catch(() => {});
  }

  adopt(id: string) {
    this.draftId = id;
    draftStore.set(metaKey(this.key), { draftId: id });
    this.changed();
  }

  // Adopts the id a lookup gives; saves wait for it as for a save in
  // flight, so that none of them creates a second draft meanwhile.
  adoptWhen(lookup: Promise<string | null>) {
    const gen = this.generation;
    const run = lookup.then(
      (id) => {
        if (id && gen === this.generation) this.adopt(id);
      },
      () => {},
    );
    const previous = this.inFlight;
    this.inFlight = (previous ? previous.then(() => run) : run).then(() => {
      this.inFlight = null;
      if (this.queued && gen === this.generation) {
        this.queued = false;
        this.save();
      }
    });
  }
}
