// The list's reads and which of them is the newest. A change of folder or
// search text asks for its rows at once, before the window has drawn the
// change; the reload that follows the change takes that read over rather
// than asking again, so a typed key costs one read, asked at the key. Any
// other reload asks anew: what it reads could have changed meanwhile.
export interface Place {
  folder: string;
  search: string;
}

// Reads `place` and stores what it gets while `newest()` still holds.
export type ReadList = (place: Place, newest: () => boolean) => Promise<void>;

interface Read {
  place: Place;
  ticket: number;
  done: Promise<void>;
}

export class ListReads {
  // The newest folder and search, for reloads started from callbacks.
  where: Place = { folder: "inbox", search: "" };
  private ticket = 0;
  private last: Read | null = null;

  constructor(private readonly read: ReadList) {}

  ask(): Promise<void> {
    const t = ++this.ticket;
    const place = this.where;
    const done = this.read(place, () => t === this.ticket);
    this.last = { place, ticket: t, done };
    return done;
  }

  // A new folder or search text is read at once; the same one is not. A
  // failure is the reload's to report.
  moveTo(next: Place): void {
    const was = this.where;
    this.where = next;
    if (next.folder !== was.folder || next.search !== was.search) this.ask().catch(() => {});
  }

  // The newest read while it is for the folder and text now set, else a new one.
  reloadChanged(): Promise<void> {
    const r = this.last;
    const { folder, search } = this.where;
    return r && r.ticket === this.ticket && r.place.folder === folder && r.place.search === search ? r.done : this.ask();
  }

  // Every read still in flight is dropped (a mailbox switch), and the place
  // is the inbox again.
  drop(): void {
    this.ticket++;
    this.last = null;
    this.where = { folder: "inbox", search: "" };
  }
}
