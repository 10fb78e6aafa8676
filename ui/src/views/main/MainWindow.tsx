// The mail window: sidebar, list column and main pane. It holds what the
// pane shows, the status line and which dialog is open; the mailbox, the
// synchronisation and the updater keep their own state in their hooks.
import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Toaster, toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { afterNextPaint } from "@/lib/afterPaint";
import { errorText } from "@/lib/errors";
import { subscribe } from "@/lib/events";
import { escapeClosedPopup } from "@/lib/pointerEventsGuard";
import { useSteady } from "@/lib/useSteady";
import { readerCommands } from "@/lib/readerCmd";
import type { AskSource, ListItem, Snippet } from "@/lib/types";
import { usePrefs } from "@/prefs/usePrefs";
import type { AskTurnState } from "@/views/ai/AskAiPanel";
import { afterProjectsSaved } from "@/views/ai/projectsSaved";
import type { ComposeOpening } from "@/views/compose/composeInit";
import { ListColumn, useListActions } from "@/views/list";
import { shownStatus, type StatusLine } from "@/views/list/searchStatus";
import { followSelection } from "./followSelection";
import { listTitle } from "./folders";
import { ListHeader } from "./ListHeader";
import { EMPTY_PANE, asking, composing, nextPane, type Pane, type PaneEvent } from "./pane";
import { placeholderItem } from "./placeholder";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { keyAction, moveIndex } from "./shortcuts";
import { AddAccountDialog, AskAiPanel, ComposeView, DigestDialog, ProjectsDialog, SettingsScreen, ThreadView } from "./lazyViews";
import { Sidebar } from "./Sidebar";
import { googleClientMissing } from "./syncRules";
import { useMailboxSession } from "./useMailboxSession";
import { useMailList } from "./useMailList";
import { useShownThread } from "./useShownThread";
import { StoreProblemCard } from "./StoreProblemCard";
import { useStartCopy } from "./useStartCopy";
import { useStoreProblems } from "./useStoreProblems";
import { useSync } from "./useSync";
import { useUpdater } from "./useUpdater";
import type { SectionId } from "@/views/settings/settingsRules";

const FILLED_BY_SYNC = new Set(["inbox", "unread"]);
const NO_SNIPPETS: Snippet[] = [];

function inField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.matches("input, textarea, select") || target.isContentEditable;
}

export function MainWindow() {
  const { prefs, stored: storedPrefs } = usePrefs();
  const list = useMailList();
  const [pane, setPane] = useState<Pane>(EMPTY_PANE);
  const go = useCallback((event: PaneEvent) => setPane((p) => nextPane(p, event)), []);
  const [statusLine, setStatusLine] = useState<StatusLine>({ text: "" });
  const setStatus = useCallback((text: string) => setStatusLine({ text }), []);
  const status = shownStatus(statusLine, list.search, list.remote !== null);
  const [askTurns, setAskTurns] = useState<AskTurnState[]>([]);
  const [notesShown, setNotesShown] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SectionId>("general");
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [digestOpen, setDigestOpen] = useState(false);
  const [projectsOpen, setProjectsOpen] = useState(false);
  const [addAccountOpen, setAddAccountOpen] = useState(false);

  const session = useMailboxSession({
    list,
    setStatus,
    runSync: (quiet) => sync.runSync(quiet),
    onReset: () => go({ kind: "reset" }),
    openSettings: (section) => {
      setSettingsSection(section);
      setSettingsOpen(true);
    },
  });
  const sync = useSync({ list, setStatus, hasProjects: session.hasProjects, setProjects: session.setProjects });
  const updater = useUpdater();
  const storeProblems = useStoreProblems();
  const [rebuilding, setRebuilding] = useState<string | null>(null);
  const { settings, accounts, projects, labels } = session;

  const compose = composing(pane);
  const askOpen = asking(pane);
  const selected = pane.thread;
  const shownThread = useShownThread(selected, prefs.markRead === "open");
  // Words waiting for a reader go with the thread they were meant for.
  const shownId = shownThread?.thread_id ?? null;
  useEffect(() => readerCommands.show(shownId), [shownId]);
  const signedIn = Boolean(settings?.account_email);
  const accountKind = accounts.accounts.find((a) => a.id === accounts.active)?.kind ?? "gmail";
  const email = settings?.account_email ?? "";

  const actions = useListActions(list, {
    selected,
    setSelected: (item, cursor) => {
      go({ kind: "select", item, cursor });
      // The row keeps the keyboard's place, in view and focused as after j.
      if (!item && cursor) requestAnimationFrame(() => followSelection(cursor));
    },
  });

  const reloadList = () => list.reload().catch(() => {});
  const openCompose = useCallback((opening: ComposeOpening) => go({ kind: "compose", opening }), [go]);

  const rebuildMailbox = async (id: string) => {
    setRebuilding(id);
    await session.rebuildMailbox(id);
    setRebuilding(null);
    await storeProblems.reload();
  };

  const mailboxAdded = (address: string) => {
    setAddAccountOpen(false);
    session.mailboxAdded(address, settingsOpen);
  };

  // The settings screen needs the settings read first.
  const openSettingsAt = (section: SectionId) => {
    if (!settings) return;
    setSettingsSection(section);
    setSettingsOpen(true);
  };
  // Ctrl+, on the open screen leaves it where it is.
  const openSettings = () => {
    if (!settingsOpen) openSettingsAt("general");
  };

  // Stable, so that the list's rows redraw only when their own data changes.
  const selectRow = useCallback((item: ListItem) => go({ kind: "choose", item }), [go]);

  const openFromDigest = (threadId: string, subject: string) => go({ kind: "choose", item: placeholderItem({ thread_id: threadId, subject }) });

  const openFromAsk = async (source: AskSource) => {
    if (source.account_id !== accounts.active) await session.switchMailbox(source.account_id);
    go({
      kind: "choose",
      fromAsk: true,
      item: placeholderItem({ thread_id: source.thread_id, from: source.from, subject: source.subject, date_ms: source.date_ms }),
    });
  };

  // A notification's click: its mailbox first, as for an ask source.
  const openFromNotice = async (target: { account_id: string; thread_id: string }) => {
    setSettingsOpen(false);
    if (target.account_id && target.account_id !== accounts.active) await session.switchMailbox(target.account_id);
    go({ kind: "choose", item: placeholderItem({ thread_id: target.thread_id }) });
  };

  const { setItems, reloadCounts } = list;
  const threadOpened = useCallback(
    (threadId: string) => {
      setItems((items) =>
        items.some((i) => i.thread_id === threadId && i.is_unread)
          ? items.map((i) => (i.thread_id === threadId ? { ...i, is_unread: false } : i))
          : items,
      );
      reloadCounts().catch(() => {});
    },
    [setItems, reloadCounts],
  );

  const rows = list.remote ?? list.items;

  const move = (step: 1 | -1) => {
    const index = rows.findIndex((r) => r.thread_id === pane.cursor);
    const next = moveIndex(index, step, rows.length);
    if (next < 0) return;
    const item = rows[next];
    selectRow(item);
    requestAnimationFrame(() => followSelection(item.thread_id));
  };

  const onKey = (e: KeyboardEvent) => {
    const blocked = compose !== null || settingsOpen || document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
    const action = keyAction(e, {
      inField: inField(e.target),
      blocked,
      escapeClosedPopup: e.key === "Escape" && escapeClosedPopup(),
    });
    if (!action) return;
    e.preventDefault();
    switch (action.kind) {
      case "settings":
        openSettings();
        break;
      case "blur":
        (e.target as HTMLElement).blur();
        break;
      case "move":
        move(action.step);
        break;
      case "reader":
        // While the reader still shows the thread before the one chosen, the
        // word is not meant for it.
        if (shownThread && shownThread.thread_id === selected?.thread_id) readerCommands.send(shownThread.thread_id, action.word);
        break;
      case "compose":
        openCompose({ draftKey: "new" });
        break;
      case "search":
        document.getElementById("tb-search")?.focus();
        break;
      case "shortcuts":
        setShortcutsOpen(true);
        break;
      case "close":
        go({ kind: "select", item: null });
        break;
      case "sync":
        void sync.runSync(false);
        break;
    }
  };

  // Effects reach the newest procedures and values through this.
  const latest = useRef({ session, reloadList, onKey, signedIn, openFromNotice });
  latest.current = { session, reloadList, onKey, signedIn, openFromNotice };

  const projectChanged = useCallback(() => {
    latest.current.reloadList();
    commandApi.listProjects().then(
      (p) => latest.current.session.setProjects(p),
      () => {},
    );
  }, []);

  // Start-up, once.
  useEffect(() => {
    let live = true;
    const ends = [
      subscribe("mail-changed", () => latest.current.reloadList()),
      subscribe("open-thread", (target) => void latest.current.openFromNotice(target)),
    ];
    void latest.current.session.start(() => live);
    const noPreload = afterNextPaint(ThreadView.preload);
    return () => {
      noPreload();
      live = false;
      ends.forEach((end) => end());
    };
  }, []);

  // The list follows the folder and the search text.
  useEffect(() => {
    const ticket = list.ticket();
    const folder = list.folder;
    const search = list.search;
    list.setNoMore(false);
    (async () => {
      try {
        await list.reloadChanged();
      } catch (e) {
        if (list.current(ticket)) setStatus(errorText(e));
        return;
      }
      if (!latest.current.signedIn || FILLED_BY_SYNC.has(folder) || search !== "") return;
      try {
        if ((await commandApi.fillFolder(folder)) > 0 && list.current(ticket)) await list.reload();
      } catch (e) {
        // The stored mail stays; the user learns why no older mail came.
        if (list.current(ticket)) setStatus(errorText(e));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.folder, list.search]);

  // Timer and focus: only while signed in and syncInterval is above 0.
  useEffect(() => {
    if (!email || prefs.syncInterval <= 0) return;
    const timer = window.setInterval(() => void sync.runSync(true), prefs.syncInterval * 1000);
    const onFocus = () => void sync.runSync(true);
    window.addEventListener("focus", onFocus);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [email, prefs.syncInterval]);

  useEffect(() => {
    const handler = (e: KeyboardEvent) => latest.current.onKey(e);
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, []);

  // The sidebar's and the list header's procedures: a key typed into the
  // search redraws neither.
  const steady = useSteady({
    switchMailbox: (id: string) => void session.switchMailbox(id),
    addMailbox: () => setAddAccountOpen(true),
    compose: () => openCompose({ draftKey: "new" }),
    ask: () => go({ kind: "ask" }),
    folder: (id: string) => {
      list.setRemote(null);
      list.setFolder(id);
    },
    projects: () => setProjectsOpen(true),
    signIn: () => void session.signIn(),
    settings: openSettings,
    shortcuts: () => setShortcutsOpen(true),
    toggleNotes: () => setNotesShown((v) => !v),
    update: () => void updater.runUpdate(),
    sync: () => void sync.runSync(false),
    digest: () => setDigestOpen(true),
  });

  // The start as a first render draws it, kept for the next start's first paint.
  const startShown =
    list.folder === "inbox" &&
    list.search === "" &&
    list.remote === null &&
    !list.loadingMore &&
    pane.thread === null &&
    pane.cover === null &&
    !settingsOpen &&
    !sync.syncing &&
    storeProblems.problems.length === 0 &&
    !updater.update?.available;
  const { counts, items } = list;
  const startData = useMemo(
    () => (startShown && counts && settings ? { counts, items, settings, accounts, prefs: storedPrefs, projects } : null),
    [startShown, counts, items, settings, accounts, storedPrefs, projects],
  );
  useStartCopy(startData, prefs.theme);

  const toaster = (
    <div data-start-omit>
      <Toaster theme={prefs.theme} />
    </div>
  );
  const addAccount = (
    <AddAccountDialog
      open={addAccountOpen}
      onOpenChange={setAddAccountOpen}
      onAdded={mailboxAdded}
      googleMissing={settings ? googleClientMissing(settings) : false}
      onGoogleSettings={() => {
        setAddAccountOpen(false);
        openSettingsAt("account");
      }}
    />
  );

  if (settingsOpen && settings) {
    return (
      <>
        <SettingsScreen
          settings={settings}
          mailbox={session.settingsOf}
          section={settingsSection}
          onSection={setSettingsSection}
          accounts={accounts}
          update={updater.update}
          onClose={() => setSettingsOpen(false)}
          onSaved={() => void session.settingsSaved()}
          onSignIn={() => void session.signIn()}
          onSignOut={() => void session.signOut()}
          onRunUpdate={() => void updater.runUpdate()}
          onAddMailbox={() => setAddAccountOpen(true)}
          onSwitchMailbox={(id) => void session.switchMailbox(id)}
          onRemoveMailbox={(id) => void session.removeMailbox(id)}
        />
        {addAccount}
        {toaster}
      </>
    );
  }

  const templates = settings?.templates ?? NO_SNIPPETS;
  const signatures = settings?.signatures ?? NO_SNIPPETS;
  const sigDefault = settings?.sig_default ?? "";

  let shown;
  if (compose) {
    shown = (
      <ComposeView
        key={compose.draftKey ?? "new"}
        opening={compose}
        templates={templates}
        sigDefault={sigDefault}
        signatures={signatures}
        onClose={() => {
          go({ kind: "uncover" });
          reloadList();
        }}
        onSent={(text) => {
          go({ kind: "uncover" });
          toast.success(text || "Laiškas išsiųstas");
          void sync.runSync(true);
          reloadList();
        }}
      />
    );
  } else if (askOpen) {
    shown = (
      <AskAiPanel
        turns={askTurns}
        onTurnsChange={setAskTurns}
        projects={projects}
        onOpenSource={(s) => void openFromAsk(s)}
        onClose={() => go({ kind: "uncover" })}
      />
    );
  } else if (shownThread) {
    shown = (
      <div className="flex h-full min-h-0 flex-col">
        {pane.fromAsk && (
          <button
            type="button"
            className="flex h-8 shrink-0 items-center gap-1 border-b px-4 text-xs text-ai hover:bg-ai-muted"
            onClick={() => go({ kind: "ask" })}
          >
            <ArrowLeft className="h-3.5 w-3.5" /> Grįžti į AI pokalbį
          </button>
        )}
        <div className="min-h-0 flex-1">
          <ThreadView
            key={shownThread.thread_id}
            item={shownThread}
            projects={projects}
            accountEmail={email}
            earlierMayLack={accountKind !== "gmail"}
            templates={templates}
            sigDefault={sigDefault}
            signatures={signatures}
            onOpened={threadOpened}
            onAction={actions.onAction}
            onForward={openCompose}
            onEditDraft={openCompose}
            onStatus={setStatus}
            onProjectChanged={projectChanged}
          />
        </div>
      </div>
    );
  } else {
    shown = (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-muted-foreground">
        {signedIn ? (
          <>
            <p className="text-base">Pasirink laišką</p>
            <p className="text-xs">
              Paspausk <span className="kbd">?</span> – klaviatūros trumpiniai
            </p>
          </>
        ) : (
          <p className="text-base">Prisijunk prie Gmail, kad pradėtum</p>
        )}
      </div>
    );
  }

  return (
    <>
      <div className="grid h-full grid-cols-[220px_380px_minmax(0,1fr)]">
        <Sidebar
          accounts={accounts}
          email={email}
          signedIn={signedIn}
          folder={list.folder}
          remoteShown={list.remote !== null}
          counts={list.counts}
          projects={projects}
          labels={labels}
          askActive={askOpen && !compose}
          update={updater.update}
          updating={updater.updating}
          notesShown={notesShown}
          onSwitchMailbox={steady.switchMailbox}
          onAddMailbox={steady.addMailbox}
          onCompose={steady.compose}
          onAsk={steady.ask}
          onFolder={steady.folder}
          onProjects={steady.projects}
          onSignIn={steady.signIn}
          onSettings={steady.settings}
          onShortcuts={steady.shortcuts}
          onToggleNotes={steady.toggleNotes}
          onUpdate={steady.update}
        />
        <section className="flex min-h-0 flex-col border-r">
          <ListHeader
            title={listTitle(list.folder, list.remote !== null, projects, labels)}
            syncing={sync.syncing}
            signedIn={signedIn}
            onSync={steady.sync}
            onDigest={steady.digest}
          />
          {storeProblems.problems.map((p) => (
            <StoreProblemCard
              key={p.account_id}
              problem={p}
              active={accounts.active}
              rebuilding={rebuilding === p.account_id}
              onRebuild={() => void rebuildMailbox(p.account_id)}
              onPutOff={() => storeProblems.putOff(p.account_id)}
            />
          ))}
          <ListColumn
            list={list}
            signedIn={signedIn}
            accountKind={accountKind}
            selectedId={selected?.thread_id ?? null}
            onSelect={selectRow}
            onToggleStar={actions.onToggleStar}
            onStatus={setStatus}
            onSearchStatus={setStatusLine}
            onEditScheduled={openCompose}
          />
          <p className="h-8 shrink-0 truncate border-t px-3 text-xs leading-8 text-muted-foreground">
            <span data-start-omit title={status}>
              {status}
            </span>
          </p>
        </section>
        <main className="min-h-0 min-w-0">{shown}</main>
      </div>
      <ShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
      <DigestDialog open={digestOpen} onOpenChange={setDigestOpen} onOpenThread={openFromDigest} />
      <ProjectsDialog
        open={projectsOpen}
        onOpenChange={setProjectsOpen}
        projects={projects}
        onSaved={(p, reassign) =>
          void afterProjectsSaved(p, reassign, {
            hadNone: !session.hasProjects(),
            folder: list.folder,
            setProjects: session.setProjects,
            close: () => setProjectsOpen(false),
            toInbox: () => {
              list.setRemote(null);
              list.setFolder("inbox");
            },
            reloadList: () => list.reload(),
          })
        }
      />
      {addAccount}
      {toaster}
    </>
  );
}
