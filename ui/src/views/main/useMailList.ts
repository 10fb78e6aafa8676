// The list column's state, held by the window, and the reload that every
// change goes through. Each read carries a ticket: an answer whose ticket
// is no longer the newest (a later reload, or a mailbox switch) is dropped,
// so an old folder's or old mailbox's rows never land over the current ones.
// Which read is the newest, and which reload takes over which read, is
// listReads.ts's.
import { useCallback, useMemo, useRef, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import type { Counts, ListItem, Scheduled } from "@/lib/types";
import { firstPageValue, takeFirstPage } from "./firstPage";
import { ListReads, type Place } from "./listReads";

export interface MailList {
  folder: string;
  search: string;
  items: ListItem[];
  remote: ListItem[] | null;
  scheduled: Scheduled[];
  counts: Counts | null;
  loadingMore: boolean;
  noMore: boolean;
  setFolder(folder: string): void;
  setSearch(search: string): void;
  setItems(update: (items: ListItem[]) => ListItem[]): void;
  setRemote(remote: ListItem[] | null): void;
  setLoadingMore(on: boolean): void;
  setNoMore(on: boolean): void;
  // The folder's rows (or the scheduled list) and the counts, asked at once; rejects with the failure.
  reload(): Promise<void>;
  // The reload after a change of folder or search text: the read the change
  // asked for, while it is the newest and for the folder and text now set.
  reloadChanged(): Promise<void>;
  reloadCounts(): Promise<void>;
  // Drops every answer still in flight and empties the list (mailbox switch).
  clear(): void;
  // True while no reload or clear has come after the one that gave `ticket`.
  current(ticket: number): boolean;
  ticket(): number;
}

// Unchanged counts keep their object: nothing that shows them redraws.
function keepSameCounts(prev: Counts | null, next: Counts): Counts {
  return prev && JSON.stringify(prev) === JSON.stringify(next) ? prev : next;
}

export function useMailList(): MailList {
  const [folder, setFolderState] = useState("inbox");
  const [search, setSearchState] = useState("");
  // The page's start may have read the inbox already: the first paint shows it.
  const [first] = useState(() => firstPageValue());
  const [items, setItemsState] = useState<ListItem[]>(first?.items ?? []);
  const [remote, setRemote] = useState<ListItem[] | null>(null);
  const [scheduled, setScheduled] = useState<Scheduled[]>([]);
  const [counts, setCounts] = useState<Counts | null>(first?.counts ?? null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [noMore, setNoMore] = useState(false);

  const countsTicket = useRef(0);
  const epoch = useRef(0);

  // Stores the counts `read` gives unless a later read has started meanwhile.
  const storeCounts = useCallback(async (read: Promise<Counts>) => {
    const t = ++countsTicket.current;
    const c = await read;
    if (t === countsTicket.current) setCounts((prev) => keepSameCounts(prev, c));
  }, []);
  const reloadCounts = useCallback(() => storeCounts(commandApi.counts()), [storeCounts]);

  const readList = useCallback(
    async ({ folder: f, search: s }: Place, newest: () => boolean) => {
      // The reads are asked at once: a key typed into the search waits for
      // one round trip, not two.
      if (f === "scheduled") {
        const [, list] = await Promise.all([reloadCounts(), commandApi.listScheduled()]);
        if (!newest()) return;
        setScheduled(list);
        setItemsState([]);
        return;
      }
      // A newer read has started meanwhile (a key typed over this one's
      // text): its rows replace these. Rows that come before the window has
      // drawn their folder and text bring them along, so that nothing (the
      // paging) takes them for the rows of the place before.
      const store = (rows: ListItem[]) => {
        if (!newest()) return;
        setItemsState(rows);
        setFolderState(f);
        setSearchState(s);
      };
      // The page's start may have read the inbox already.
      const early = takeFirstPage(f, s);
      if (early) {
        const [, rows] = await Promise.all([storeCounts(early.then(([c]) => c)), early.then(([, r]) => r)]);
        store(rows);
        return;
      }
      // The rows are asked first and stored as they come: the core answers
      // in the order asked, and the rows are what the window waits for.
      await Promise.all([commandApi.listMessages(f, s).then(store), reloadCounts()]);
    },
    [reloadCounts, storeCounts],
  );
  const [reads] = useState(() => new ListReads(readList));

  const setFolder = useCallback(
    (f: string) => {
      reads.moveTo({ ...reads.where, folder: f });
      setFolderState(f);
    },
    [reads],
  );
  const setSearch = useCallback(
    (s: string) => {
      reads.moveTo({ ...reads.where, search: s });
      setSearchState(s);
    },
    [reads],
  );
  const setItems = useCallback((update: (items: ListItem[]) => ListItem[]) => setItemsState(update), []);

  const reload = useCallback(() => reads.ask(), [reads]);
  const reloadChanged = useCallback(() => reads.reloadChanged(), [reads]);

  const clear = useCallback(() => {
    reads.drop();
    countsTicket.current++;
    epoch.current++;
    setFolderState("inbox");
    setSearchState("");
    setItemsState([]);
    setRemote(null);
    setScheduled([]);
    setCounts(null);
    setLoadingMore(false);
    setNoMore(false);
  }, [reads]);

  const ticket = useCallback(() => epoch.current, []);
  const current = useCallback((t: number) => t === epoch.current, []);

  // One object while nothing in it changes, so that what takes the list
  // whole redraws only when the list does.
  return useMemo(
    () => ({
      folder,
      search,
      items,
      remote,
      scheduled,
      counts,
      loadingMore,
      noMore,
      setFolder,
      setSearch,
      setItems,
      setRemote,
      setLoadingMore,
      setNoMore,
      reload,
      reloadChanged,
      reloadCounts,
      clear,
      current,
      ticket,
    }),
    [
      folder,
      search,
      items,
      remote,
      scheduled,
      counts,
      loadingMore,
      noMore,
      setFolder,
      setSearch,
      setItems,
      reload,
      reloadChanged,
      reloadCounts,
      clear,
      current,
      ticket,
    ],
  );
}
