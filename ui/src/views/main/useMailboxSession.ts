// The active mailbox as the window knows it: its settings, labels, projects
// and the list of mailboxes, and the changes that start it afresh (switch,
// sign-in, sign-out, removal, a new mailbox).
import { useRef, useState } from "react";
import { toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { AccountsInfo, Label, Project, Settings } from "@/lib/types";
import { resetContacts } from "@/views/compose/contactsCache";
import { addedNotice } from "./mailboxRules";
import type { MailList } from "./useMailList";
import { startSection } from "./syncRules";
import { startParts } from "./firstPage";

const NO_ACCOUNTS: AccountsInfo = { active: "main", accounts: [] };

export interface SessionDeps {
  list: MailList;
  setStatus: (text: string) => void;
  runSync: (quiet: boolean) => Promise<void>;
  // The window drops its selection and composer.
  onReset: () => void;
  openSettings: (section: "account") => void;
}

export function useMailboxSession(deps: SessionDeps) {
  // The first render draws what the window read before the page loaded;
  // the start-up below reads it all again.
  const [early] = useState(startParts);
  const [settings, setSettings] = useState<Settings | null>(early.settings ?? null);
  // The mailbox the settings were read for: the settings screen's edits
  // belong to it and start afresh when it changes.
  const [settingsOf, setSettingsOf] = useState("main");
  const [labels, setLabels] = useState<Label[]>([]);
  const [projects, setProjectsState] = useState<Project[]>(early.projects ?? []);
  const [accounts, setAccounts] = useState<AccountsInfo>(early.accounts ?? NO_ACCOUNTS);
  // A sync's answer may come before the next render: it reads this.
  const projectsNow = useRef<Project[]>(early.projects ?? []);
  const now = useRef(deps);
  now.current = deps;

  const setProjects = (p: Project[]) => {
    projectsNow.current = p;
    setProjectsState(p);
  };

  // Settings that cannot be read leave the window as it was; the user is told.
  const readSettings = async (): Promise<Settings | null> => {
    try {
      return await commandApi.getSettings();
    } catch (e) {
      now.current.setStatus(errorText(e));
      return null;
    }
  };

  const readLabels = (ticket: number) =>
    commandApi.labels().then(
      (l) => now.current.list.current(ticket) && setLabels(l),
      () => {},
    );

  // Back to a fresh window for the (new) active mailbox.
  const reset = async () => {
    const { list } = now.current;
    list.clear();
    const ticket = list.ticket();
    now.current.onReset();
    setLabels([]);
    const mailboxes = await commandApi.listAccounts().catch(() => null);
    if (mailboxes && list.current(ticket)) setAccounts(mailboxes);
    await commandApi.listProjects().then(
      (p) => list.current(ticket) && setProjects(p),
      () => list.current(ticket) && setProjects([]),
    );
    const s = await readSettings();
    if (!list.current(ticket)) return;
    if (s) {
      setSettings(s);
      setSettingsOf(mailboxes?.active ?? "");
    }
    list.reload().catch(() => {});
    if (s?.account_email) {
      void readLabels(ticket);
      void now.current.runSync(false);
    }
  };

  // Start-up, once.
  const start = async (live: () => boolean) => {
    const s = await readSettings();
    if (!live()) return;
    // Settings that cannot be read now leave the window signed out, whatever the window read before.
    if (!s) return setSettings(null);
    setSettings(s);
    commandApi.listProjects().then(
      (p) => live() && setProjects(p),
      () => {},
    );
    const mailboxes = await commandApi.listAccounts().catch(() => null);
    if (!live()) return;
    if (mailboxes) setAccounts(mailboxes);
    setSettingsOf(mailboxes?.active ?? "");
    const at = startSection(s, mailboxes?.accounts ?? null);
    if (at) now.current.openSettings(at);
    if (s.account_email) {
      void now.current.runSync(false);
      commandApi.labels().then(
        (l) => live() && setLabels(l),
        () => {},
      );
    }
  };

  const signIn = async () => {
    const { setStatus } = now.current;
    setStatus("Atidaryta naršyklė – prisijunk prie Google…");
    try {
      const address = await commandApi.login();
      await commandApi.listAccounts().then(setAccounts, () => {});
      setStatus(`Prisijungta: ${address}`);
      setSettings(await commandApi.getSettings());
      await now.current.runSync(false);
      await readLabels(now.current.list.ticket());
    } catch (e) {
      setStatus(errorText(e));
    }
  };

  // A step that must succeed before the reset; its failure is a toast.
  const thenReset = async (step: () => Promise<unknown>, done?: string) => {
    try {
      await step();
      if (done) toast.success(done);
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    await reset();
  };

  const switchMailbox = async (id: string) => {
    if (id === accounts.active) return;
    await thenReset(async () => {
      await commandApi.switchAccount(id);
      resetContacts();
    });
  };

  const signOut = () => thenReset(() => commandApi.logout());
  const removeMailbox = (id: string) => thenReset(() => commandApi.removeAccount(id), "Dėžutė pašalinta");
  // A damaged store put aside and the mailbox started afresh; the reset's
  // synchronisation fills it from the server.
  const rebuildMailbox = (id: string) => thenReset(() => commandApi.rebuildStore(id), "Dėžutė sukurta iš naujo – laiškai atsiunčiami iš serverio");

  const mailboxAdded = (address: string, inSettings: boolean) => {
    const { title, again } = addedNotice(address, accounts);
    if (inSettings || again) toast.success(title);
    else toast.success(title, { description: "Pirmas laiškų atsisiuntimas gali užtrukti minutę." });
    void reset();
  };

  const settingsSaved = async () => {
    const s = await readSettings();
    if (s) setSettings(s);
    await now.current.list.reload().catch(() => {});
  };

  return {
    settings,
    settingsOf,
    labels,
    projects,
    accounts,
    setProjects,
    hasProjects: () => projectsNow.current.length > 0,
    start,
    reset,
    signIn,
    switchMailbox,
    signOut,
    removeMailbox,
    rebuildMailbox,
    mailboxAdded,
    settingsSaved,
  };
}

export type MailboxSession = ReturnType<typeof useMailboxSession>;
