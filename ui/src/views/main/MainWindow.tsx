// The mail window: sidebar, list column and main pane. It owns the state
// they share, drives synchronisation, listens to the core's events, handles
// the window's keys and hosts the dialogs.
import { ArrowLeft } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Toaster, toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { subscribe } from "@/lib/events";
import { escapeClosedPopup } from "@/lib/pointerEventsGuard";
import { sendReaderCommand } from "@/lib/readerCmd";
import type { AccountsInfo, AskSource, Label, ListItem, Project, Settings, UpdateInfo } from "@/lib/types";
import { usePrefs } from "@/prefs/usePrefs";
import { AskAiPanel, DigestDialog, ProjectsDialog, afterProjectsSaved, type AskTurnState } from "@/views/ai";
import { ComposeView, resetContacts, type ComposeOpening } from "@/views/compose";
import { ListColumn, useListActions } from "@/views/list";
import { ThreadView } from "@/views/reader";
import { AddAccountDialog, SettingsScreen } from "@/views/settings";
import { listTitle } from "./folders";
import { ListHeader } from "./ListHeader";
import { placeholderItem } from "./placeholder";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { keyAction, moveIndex } from "./shortcuts";
import { followSelection } from "./followSelection";
import { Sidebar } from "./Sidebar";
import { settingsNeeded, syncFailureStatus, syncOutcome } from "./syncRules";
import { addedNotice } from "./mailboxRules";
import { lastLines } from "./updateRules";
import { useMailList } from "./useMailList";

const NO_ACCOUNTS: AccountsInfo = { active: "main", accounts: [] };
const FILLED_BY_SYNC = new Set(["inbox", "unread"]);

function inField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.matches("input, textarea, select") || target.isContentEditable;
}

export function MainWindow() {
  const { prefs } = usePrefs();
  const list = useMailList();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [labels, setLabels] = useState<Label[]>([]);
  const [projects, setProjectsState] = useState<Project[]>([]);
  // The sync's answer may come before the next render: it reads this.
  const projectsNow = useRef<Project[]>([]);
  const setProjects = (p: Project[]) => {
    projectsNow.current = p;
    setProjectsState(p);
  };
  const [accounts, setAccounts] = useState<AccountsInfo>(NO_ACCOUNTS);
  const [selected, setSelected] = useState<ListItem | null>(null);
  const [status, setStatus] = useState("");
  const [syncing, setSyncing] = useState(false);
  const [compose, setCompose] = useState<ComposeOpening | null>(null);
  const [askOpen, setAskOpen] = useState(false);
  const [askTurns, setAskTurns] = useState<AskTurnState[]>([]);
  const [cameFromAsk, setCameFromAsk] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [updating, setUpdating] = useState(false);
  const [notesShown, setNotesShown] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [digestOpen, setDigestOpen] = useState(false);
  const [projectsOpen, setProjectsOpen] = useState(false);
  const [addAccountOpen, setAddAccountOpen] = useState(false);

  const signedIn = Boolean(settings?.account_email);
  const accountKind = accounts.accounts.find((a) => a.id === accounts.active)?.kind ?? "gmail";
  const email = settings?.account_email ?? "";

  // Guards that are not drawn.
  const syncRunning = useRef(false);
  const categorizing = useRef(false);
  const assigning = useRef(false);
  const updatingRef = useRef(false);

  const actions = useListActions(list, { selected, setSelected });

  const reloadList = () => list.reload().catch(() => {});

  const autoCategorize = async () => {
    if (categorizing.current) return;
    categorizing.current = true;
    try {
      const s = await commandApi.getSettings();
      if (s.auto_categorize && (await commandApi.categorizeInbox()) > 0) reloadList();
    } catch {
      // background sorting fails silently
    } finally {
      categorizing.current = false;
    }
  };

  const assignProjects = async () => {
    if (assigning.current) return;
    assigning.current = true;
    let n = 0;
    try {
      n = await commandApi.assignProjects(40);
    } catch {
      n = 0;
    } finally {
      assigning.current = false;
    }
    if (n > 0) {
      reloadList();
      commandApi.listProjects().then(setProjects, () => {});
    }
  };

  const runSync = async (quiet: boolean) => {
    if (syncRunning.current) return;
    syncRunning.current = true;
    setSyncing(true);
    if (!quiet) setStatus("Sinchronizuojama…");
    try {
      const result = await commandApi.sync();
      const outcome = syncOutcome(result, quiet, new Date());
      if (outcome.reload) reloadList();
      if (outcome.sort) {
        void autoCategorize();
        if (projectsNow.current.length > 0) void assignProjects();
      }
      if (outcome.status !== null) setStatus(outcome.status);
    } catch (e) {
      const text = syncFailureStatus(e, quiet);
      if (text !== null) setStatus(text);
    } finally {
      syncRunning.current = false;
      setSyncing(false);
    }
  };

  const readLabels = (ticket: number) =>
    commandApi.labels().then(
      (l) => list.current(ticket) && setLabels(l),
      () => {},
    );

  const signIn = async () => {
    setStatus("Atidaryta naršyklė – prisijunk prie Google…");
    try {
      const address = await commandApi.login();
      await commandApi.listAccounts().then(setAccounts, () => {});
      setStatus(`Prisijungta: ${address}`);
      setSettings(await commandApi.getSettings());
      await runSync(false);
      await readLabels(list.ticket());
    } catch (e) {
      setStatus(errorText(e));
    }
  };

  // Back to a fresh window for the (new) active mailbox.
  const reset = async () => {
    list.clear();
    const ticket = list.ticket();
    setSelected(null);
    setCompose(null);
    setLabels([]);
    await commandApi.listAccounts().then(
      (a) => list.current(ticket) && setAccounts(a),
      () => {},
    );
    await commandApi.listProjects().then(
      (p) => list.current(ticket) && setProjects(p),
      () => list.current(ticket) && setProjects([]),
    );
    let s: Settings | null = null;
    try {
      s = await commandApi.getSettings();
    } catch {
      // the window stays as it was read last
    }
    if (!list.current(ticket)) return;
    if (s) setSettings(s);
    reloadList();
    if (s?.account_email) {
      void readLabels(ticket);
      void runSync(false);
    }
  };

  const switchMailbox = async (id: string) => {
    if (id === accounts.active) return;
    try {
      await commandApi.switchAccount(id);
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    resetContacts();
    await reset();
  };

  const signOut = async () => {
    try {
      await commandApi.logout();
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    await reset();
  };

  const removeMailbox = async (id: string) => {
    try {
      await commandApi.removeAccount(id);
      toast.success("Dėžutė pašalinta");
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    await reset();
  };

  const mailboxAdded = (address: string) => {
    setAddAccountOpen(false);
    const { title, again } = addedNotice(address, accounts);
    if (settingsOpen || again) toast.success(title);
    else toast.success(title, { description: "Pirmas laiškų atsisiuntimas gali užtrukti minutę." });
    void reset();
  };

  const runUpdate = async () => {
    if (updatingRef.current) return;
    updatingRef.current = true;
    setUpdating(true);
    try {
      await commandApi.runUpdate();
      toast.loading("Atnaujinama fone…", {
        id: "update",
        description: "Užtruks 1–3 min. Galite dirbti toliau – programa persikraus pati.",
        duration: Infinity,
      });
    } catch (e) {
      updatingRef.current = false;
      setUpdating(false);
      toast.error(errorText(e));
    }
  };

  const updateFailed = (payload: unknown) => {
    updatingRef.current = false;
    setUpdating(false);
    toast.error("Atnaujinti nepavyko", {
      id: "update",
      description: lastLines(typeof payload === "string" ? payload : String(payload ?? "")),
      duration: 20_000,
      action: { label: "Žurnalas", onClick: () => void commandApi.openUpdateLog().catch(() => {}) },
    });
  };

  // The settings screen needs the settings read first.
  const openSettings = () => {
    if (settings) setSettingsOpen(true);
  };

  const selectRow = (item: ListItem) => {
    setCompose(null);
    setAskOpen(false);
    setCameFromAsk(false);
    setSelected(item);
  };

  const openFromDigest = (threadId: string, subject: string) => {
    setCompose(null);
    setAskOpen(false);
    setSelected(placeholderItem({ thread_id: threadId, subject }));
  };

  const openFromAsk = async (source: AskSource) => {
    if (source.account_id !== accounts.active) await switchMailbox(source.account_id);
    setAskOpen(false);
    setCameFromAsk(true);
    setSelected(
      placeholderItem({ thread_id: source.thread_id, from: source.from, subject: source.subject, date_ms: source.date_ms }),
    );
  };

  const threadOpened = (threadId: string) => {
    list.setItems((items) => items.map((i) => (i.thread_id === threadId ? { ...i, is_unread: false } : i)));
    list.reloadCounts().catch(() => {});
  };

  const rows = list.remote ?? list.items;

  const move = (step: 1 | -1) => {
    const index = rows.findIndex((r) => r.thread_id === selected?.thread_id);
    const next = moveIndex(index, step, rows.length);
    if (next < 0) return;
    const item = rows[next];
    selectRow(item);
    requestAnimationFrame(() => followSelection(item.thread_id));
  };

  const onKey = (e: KeyboardEvent) => {
    const blocked =
      compose !== null || settingsOpen || document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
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
        sendReaderCommand(action.word);
        break;
      case "compose":
        setAskOpen(false);
        setCompose({ draftKey: "new" });
        break;
      case "search":
        document.getElementById("tb-search")?.focus();
        break;
      case "shortcuts":
        setShortcutsOpen(true);
        break;
      case "close":
        setSelected(null);
        break;
      case "sync":
        void runSync(false);
        break;
    }
  };

  // Effects reach the newest procedures and values through this.
  const latest = useRef({ runSync, reloadList, updateFailed, onKey, signedIn });
  latest.current = { runSync, reloadList, updateFailed, onKey, signedIn };

  // Start-up, once.
  useEffect(() => {
    let live = true;
    commandApi.checkUpdate().then(
      (u) => live && setUpdate(u),
      () => {},
    );
    const ends = [
      subscribe("update-available", (u) => setUpdate(u)),
      subscribe("update-failed", (text) => latest.current.updateFailed(text)),
      subscribe("mail-changed", () => latest.current.reloadList()),
    ];
    (async () => {
      let s: Settings;
      try {
        s = await commandApi.getSettings();
      } catch {
        return;
      }
      if (!live) return;
      setSettings(s);
      commandApi.listProjects().then(
        (p) => live && setProjects(p),
        () => {},
      );
      const mailboxes = await commandApi.listAccounts().catch(() => null);
      if (!live) return;
      if (mailboxes) setAccounts(mailboxes);
      if (settingsNeeded(s, mailboxes?.accounts ?? null)) setSettingsOpen(true);
      if (s.account_email) {
        void latest.current.runSync(false);
        commandApi.labels().then(
          (l) => live && setLabels(l),
          () => {},
        );
      }
    })();
    return () => {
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
        await list.reload();
      } catch (e) {
        if (list.current(ticket)) setStatus(errorText(e));
        return;
      }
      if (!latest.current.signedIn || FILLED_BY_SYNC.has(folder) || search !== "") return;
      try {
        if ((await commandApi.fillFolder(folder)) > 0 && list.current(ticket)) await list.reload();
      } catch {
        // older mail stays where it is
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.folder, list.search]);

  // Timer and focus: only while signed in and syncInterval is above 0.
  useEffect(() => {
    if (!email || prefs.syncInterval <= 0) return;
    const timer = window.setInterval(() => void latest.current.runSync(true), prefs.syncInterval * 1000);
    const onFocus = () => void latest.current.runSync(true);
    window.addEventListener("focus", onFocus);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [email, prefs.syncInterval]);

  useEffect(() => {
    const onFocus = () =>
      commandApi.checkUpdate().then(
        (u) => setUpdate(u),
        () => {},
      );
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  useEffect(() => {
    const handler = (e: KeyboardEvent) => latest.current.onKey(e);
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, []);

  const toaster = <Toaster theme={prefs.theme} />;
  const addAccount = <AddAccountDialog open={addAccountOpen} onOpenChange={setAddAccountOpen} onAdded={mailboxAdded} />;

  if (settingsOpen && settings) {
    return (
      <>
        <SettingsScreen
          settings={settings}
          accounts={accounts}
          update={update}
          onClose={() => setSettingsOpen(false)}
          onSaved={() => commandApi.getSettings().then(setSettings, () => {}).then(reloadList)}
          onSignIn={() => void signIn()}
          onSignOut={() => void signOut()}
          onRunUpdate={() => void runUpdate()}
          onAddMailbox={() => setAddAccountOpen(true)}
          onSwitchMailbox={(id) => void switchMailbox(id)}
          onRemoveMailbox={(id) => void removeMailbox(id)}
        />
        {addAccount}
        {toaster}
      </>
    );
  }

  const templates = settings?.templates ?? [];
  const signatures = settings?.signatures ?? [];
  const sigDefault = settings?.sig_default ?? "";

  let pane;
  if (compose) {
    pane = (
      <ComposeView
        key={compose.draftKey ?? "new"}
        opening={compose}
        templates={templates}
        sigDefault={sigDefault}
        signatures={signatures}
        onClose={() => {
          setCompose(null);
          reloadList();
        }}
        onSent={(text) => {
          setCompose(null);
          toast.success(text || "Laiškas išsiųstas");
          void runSync(true);
          reloadList();
        }}
      />
    );
  } else if (askOpen) {
    pane = (
      <AskAiPanel
        turns={askTurns}
        onTurnsChange={setAskTurns}
        projects={projects}
        onOpenSource={(s) => void openFromAsk(s)}
        onClose={() => setAskOpen(false)}
      />
    );
  } else if (selected) {
    pane = (
      <div className="flex h-full min-h-0 flex-col">
        {cameFromAsk && (
          <button
            type="button"
            className="flex h-8 shrink-0 items-center gap-1 border-b px-4 text-xs text-ai hover:bg-ai-muted"
            onClick={() => setAskOpen(true)}
          >
            <ArrowLeft className="h-3.5 w-3.5" /> Grįžti į AI pokalbį
          </button>
        )}
        <div className="min-h-0 flex-1">
          <ThreadView
            key={selected.thread_id}
            item={selected}
            projects={projects}
            accountEmail={email}
            templates={templates}
            sigDefault={sigDefault}
            signatures={signatures}
            onOpened={threadOpened}
            onAction={actions.onAction}
            onForward={setCompose}
            onEditDraft={setCompose}
            onStatus={setStatus}
            onProjectChanged={() => {
              reloadList();
              commandApi.listProjects().then(setProjects, () => {});
            }}
          />
        </div>
      </div>
    );
  } else {
    pane = (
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
        update={update}
        updating={updating}
        notesShown={notesShown}
        onSwitchMailbox={(id) => void switchMailbox(id)}
        onAddMailbox={() => setAddAccountOpen(true)}
        onCompose={() => {
          setAskOpen(false);
          setCompose({ draftKey: "new" });
        }}
        onAsk={() => {
          setCompose(null);
          setAskOpen(true);
        }}
        onFolder={(id) => {
          list.setRemote(null);
          list.setFolder(id);
        }}
        onProjects={() => setProjectsOpen(true)}
        onSignIn={() => void signIn()}
        onSettings={openSettings}
        onShortcuts={() => setShortcutsOpen(true)}
        onToggleNotes={() => setNotesShown((v) => !v)}
        onUpdate={() => void runUpdate()}
      />
      <section className="flex min-h-0 flex-col border-r">
        <ListHeader
          title={listTitle(list.folder, list.remote !== null, projects, labels)}
          syncing={syncing}
          signedIn={signedIn}
          onSync={() => void runSync(false)}
          onDigest={() => setDigestOpen(true)}
        />
        <ListColumn
          list={list}
          signedIn={signedIn}
          accountKind={accountKind}
          selectedId={selected?.thread_id ?? null}
          onSelect={selectRow}
          onToggleStar={actions.onToggleStar}
          onStatus={setStatus}
          onEditScheduled={setCompose}
        />
        <p className="h-8 shrink-0 truncate border-t px-3 text-xs leading-8 text-muted-foreground" title={status}>
          {status}
        </p>
      </section>
      <main className="min-h-0 min-w-0">{pane}</main>
    </div>
      <ShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
      <DigestDialog open={digestOpen} onOpenChange={setDigestOpen} onOpenThread={openFromDigest} />
      <ProjectsDialog
        open={projectsOpen}
        onOpenChange={setProjectsOpen}
        projects={projects}
        onSaved={(p, reassign) =>
          void afterProjectsSaved(p, reassign, {
            hadNone: projectsNow.current.length === 0,
            folder: list.folder,
            setProjects,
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
