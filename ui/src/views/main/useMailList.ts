// The list column's state, held by the window, and the reload that every
// change goes through. Each read carries a ticket: an answer whose ticket
// is no longer the newest (a later reload, or a mailbox switch) is dropped,
// so an old folder's or old mailbox's rows never land over the current ones.
import { useCallback, useRef, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import type { Counts, ListItem, Scheduled } from "@/lib/types";
import { firstPageValue, takeFirstPage } from "./firstPage";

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
  // Counts, then the folder's rows (or the scheduled list); rejects with the failure.
  reload(): Promise<void>;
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

  // The newest folder and search, for reloads started from callbacks.
  const where = useRef({ folder: "inbox", search: "" });
  const listTicket = useRef(0);
  const countsTicket = useRef(0);
  const epoch = useRef(0);

  const setFolder = useCallback((f: string) => {
    where.current = { ...where.current, folder: f };
    setFolderState(f);
  }, []);
  const setSearch = useCallback((s: string) => {
    where.current = { ...where.current, search: s };
    setSearchState(s);
  }, []);
  const setItems = useCallback((update: (items: ListItem[]) => ListItem[]) => setItemsState(update), []);

  // Stores the counts `read` gives unless a later read has started meanwhile.
  const storeCounts = useCallback(async (read: Promise<Counts>) => {
    const t = ++countsTicket.current;
    const c = await read;
    if (t === countsTicket.current) setCounts((prev) => keepSameCounts(prev, c));
  }, []);
  const reloadCounts = useCallback(() => storeCounts(commandApi.counts()), [storeCounts]);

  const reload = useCallback(async () => {
    const t = ++listTicket.current;
    const { folder: f, search: s } = where.current;
    // Both reads are asked at once (a key typed into the search waits for
    // one round trip, not two); the counts are stored first.
    if (f === "scheduled") {
      const [, list] = await Promise.all([reloadCounts(), commandApi.listScheduled()]);
      if (t !== listTicket.current) return;
      setScheduled(list);
      setItemsState([]);
      return;
    }
    // The page's start may have read the inbox already.
    const early = takeFirstPage(f, s);
    const [, rows] = early
      ? await Promise.all([storeCounts(early.then(([c]) => c)), early.then(([, r]) => r)])
      : await Promise.all([reloadCounts(), commandApi.listMessages(f, s)]);
    // A newer reload has started meanwhile (a key typed over this one's
    // text): its rows replace these.
    if (t === listTicket.current) setItemsState(rows);
  }, [reloadCounts, storeCounts]);

  const clear = useCallback(() => {
    listTicket.current++;
    countsTicket.current++;
    epoch.current++;
    where.current = { folder: "inbox", search: "" };
    setFolderState("inbox");
    setSearchState("");
    setItemsState([]);
    setRemote(null);
    setScheduled([]);
    setCounts(null);
    setLoadingMore(false);
    setNoMore(false);
  }, []);

  const ticket = useCallback(() => epoch.current, []);
  const current = useCallback((t: number) => t === epoch.current, []);

  return {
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
    reloadCounts,
    clear,
    current,
    ticket,
  };
}
