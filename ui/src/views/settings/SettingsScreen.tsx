import { ArrowLeft, Bot, ChartColumn, Info, Keyboard, MessageSquareText, Palette, PenLine, Settings as Cog, User } from "lucide-react";
import { useEffect, useRef, type ComponentType } from "react";
import { toast } from "@/components/ui/toaster";
import { cn } from "@/lib/cn";
import { escapeClosedPopup, popupOpen } from "@/lib/pointerEventsGuard";
import type { AccountsInfo, Settings, UpdateInfo } from "@/lib/types";
import { AboutSection } from "./AboutSection";
import { AccountSection } from "./AccountSection";
import { AiSection } from "./AiSection";
import { AiUsagePanel } from "./AiUsagePanel";
import { AppearanceSection } from "./AppearanceSection";
import { GeneralSection } from "./GeneralSection";
import { SaveState } from "./SaveState";
import { SETTINGS_SECTIONS, type SectionId } from "./settingsRules";
import { ShortcutsSection } from "./ShortcutsSection";
import { SnippetsSection } from "./SnippetsSection";
import { useSettingsEditor } from "./useSettingsEditor";
import { WritingSection } from "./WritingSection";

export interface SettingsScreenProps {
  settings: Settings;
  // The mailbox `settings` were read for.
  mailbox: string;
  // The section shown; the main window chooses it when it opens the screen.
  section: SectionId;
  onSection: (section: SectionId) => void;
  accounts: AccountsInfo;
  update?: UpdateInfo | null;
  onClose: () => void;
  // The main window reloads the settings and the mailboxes.
  onSaved: () => unknown;
  onSignIn: () => void;
  onSignOut: () => void;
  onRunUpdate: () => void;
  onAddMailbox: () => void;
  onSwitchMailbox: (id: string) => void;
  onRemoveMailbox: (id: string) => void;
}

const ICONS: Record<SectionId, ComponentType<{ className?: string }>> = {
  account: User,
  general: Cog,
  appearance: Palette,
  writing: PenLine,
  snippets: MessageSquareText,
  ai: Bot,
  usage: ChartColumn,
  shortcuts: Keyboard,
  about: Info,
};

function inField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.matches("input, textarea, select") || target.isContentEditable);
}

// The section stays when the mailbox changes; the edited copy is the shown
// mailbox's own.
export function SettingsScreen(props: SettingsScreenProps) {
  return <SettingsPane key={props.mailbox} {...props} />;
}

function SettingsPane(props: SettingsScreenProps) {
  const { settings, accounts, update = null, onClose, onSaved, section, onSection: setSection } = props;
  const editor = useSettingsEditor(settings, onSaved);
  const closing = useRef(false);

  // Edits not yet saved belong to the mailbox they were made in.
  const switchMailbox = async (id: string) => {
    if (editor.dirty || editor.saving) {
      const failed = await editor.save();
      if (failed !== null) {
        toast.error("Nepavyko išsaugoti nustatymų – pakeitimai liko ekrane", { description: failed });
        return;
      }
    }
    props.onSwitchMailbox(id);
  };

  // A failed save keeps the screen and its edits: nothing typed is dropped.
  const close = async () => {
    if (closing.current) return;
    closing.current = true;
    try {
      if (editor.dirty || editor.saving) {
        const failed = await editor.save();
        if (failed !== null) {
          toast.error("Nepavyko išsaugoti nustatymų – pakeitimai liko ekrane", { description: failed });
          return;
        }
      }
      onClose();
    } finally {
      closing.current = false;
    }
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (escapeClosedPopup() || popupOpen() || inField(e.target)) return;
      void closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const current = SETTINGS_SECTIONS.find((s) => s.id === section)!;
  const Icon = ICONS[section];

  let body;
  switch (section) {
    case "account":
      body = (
        <AccountSection
          editor={editor}
          accounts={accounts}
          onSignIn={props.onSignIn}
          onSignOut={props.onSignOut}
          onAddMailbox={props.onAddMailbox}
          onSwitchMailbox={(id) => void switchMailbox(id)}
          onRemoveMailbox={props.onRemoveMailbox}
        />
      );
      break;
    case "general":
      body = <GeneralSection />;
      break;
    case "appearance":
      body = <AppearanceSection />;
      break;
    case "writing":
      body = <WritingSection editor={editor} gmail={accounts.accounts.find((a) => a.id === accounts.active)?.kind !== "imap"} />;
      break;
    case "snippets":
      body = <SnippetsSection editor={editor} />;
      break;
    case "ai":
      body = <AiSection editor={editor} />;
      break;
    case "usage":
      body = <AiUsagePanel provider={settings.ai_provider} />;
      break;
    case "shortcuts":
      body = <ShortcutsSection />;
      break;
    case "about":
      body = <AboutSection update={update} onRunUpdate={props.onRunUpdate} onSaved={onSaved} />;
      break;
  }

  return (
    <div className="flex h-full min-h-0 bg-background text-foreground">
      <nav className="flex w-[240px] shrink-0 flex-col gap-1 border-r bg-sidebar p-3" aria-label="Nustatymų skyriai">
        <button
          type="button"
          className="mb-3 flex items-center gap-2 rounded-md px-2 py-1.5 text-sm text-muted-foreground hover:bg-accent hover:text-foreground"
          onClick={() => void close()}
        >
          <ArrowLeft className="h-4 w-4" /> Atgal į paštą
        </button>
        <h1 className="mb-2 px-2 text-lg font-semibold">Nustatymai</h1>
        {SETTINGS_SECTIONS.map((s) => {
          const I = ICONS[s.id];
          return (
            <button
              key={s.id}
              type="button"
              aria-current={s.id === section ? "page" : undefined}
              className={cn("flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm", s.id === section ? "bg-accent font-medium" : "hover:bg-accent/60")}
              onClick={() => setSection(s.id)}
            >
              <I className="h-4 w-4" /> {s.name}
            </button>
          );
        })}
      </nav>
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-[52px] shrink-0 items-center justify-between gap-4 border-b px-6">
          <h2 className="flex items-center gap-2 text-base font-semibold">
            <Icon className="h-4 w-4" /> {current.name}
          </h2>
          <SaveState editor={editor} />
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto">
          <div className="mx-auto max-w-3xl px-6 py-6">{body}</div>
        </div>
      </main>
    </div>
  );
}
