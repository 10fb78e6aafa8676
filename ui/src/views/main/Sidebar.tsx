import { FolderKanban, Keyboard, Settings as SettingsIcon, Sparkles, SquarePen, Tag, Plus } from "lucide-react";
import { Archive, Clock, File, Inbox, Mail, Send, Star, Trash2, CalendarClock, type LucideIcon } from "lucide-react";
import { memo } from "react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { cn } from "@/lib/cn";
import type { AccountsInfo, Counts, Label, Project, UpdateInfo } from "@/lib/types";
import { FOLDERS, folderActive, folderCount } from "./folders";
import { MailboxMenu } from "./MailboxMenu";
import { UpdateCard } from "./UpdateCard";

const ICONS: Record<string, LucideIcon> = {
  inbox: Inbox,
  unread: Mail,
  starred: Star,
  sent: Send,
  drafts: File,
  snoozed: Clock,
  scheduled: CalendarClock,
  all: Archive,
  trash: Trash2,
};

export interface SidebarProps {
  accounts: AccountsInfo;
  email: string;
  signedIn: boolean;
  folder: string;
  remoteShown: boolean;
  counts: Counts | null;
  projects: Project[];
  labels: Label[];
  askActive: boolean;
  update: UpdateInfo | null;
  updating: boolean;
  notesShown: boolean;
  onSwitchMailbox: (id: string) => void;
  onAddMailbox: () => void;
  onCompose: () => void;
  onAsk: () => void;
  onFolder: (id: string) => void;
  onProjects: () => void;
  onSignIn: () => void;
  onSettings: () => void;
  onShortcuts: () => void;
  onToggleNotes: () => void;
  onUpdate: () => void;
}

function Entry({
  id,
  name,
  icon: Icon,
  count,
  muted,
  active,
  onClick,
}: {
  id: string;
  name: string;
  icon: LucideIcon;
  count: number | null;
  muted?: boolean;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      data-folder={id}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={cn(
        "flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-[13px] hover:bg-accent",
        active && "bg-accent font-medium text-accent-foreground",
      )}
    >
      <Icon className="h-4 w-4 shrink-0 opacity-70" />
      <span className="min-w-0 flex-1 truncate">{name}</span>
      {count !== null && <span className={cn("text-xs tabular-nums", muted ? "text-muted-foreground" : "font-semibold")}>{count}</span>}
    </button>
  );
}

// Memoised: the window redraws for every key typed into the search.
export const Sidebar = memo(function Sidebar(p: SidebarProps) {
  return (
    <aside className="flex min-h-0 flex-col border-r bg-sidebar">
      <MailboxMenu accounts={p.accounts} email={p.email} onSwitch={p.onSwitchMailbox} onAdd={p.onAddMailbox} />
      <div className="grid gap-1 p-2">
        <Button size="sm" className="justify-start" disabled={!p.signedIn} onClick={p.onCompose}>
          <SquarePen /> Naujas laiškas
        </Button>
        <Button
          size="sm"
          variant={p.askActive ? "secondary" : "ghost"}
          className={cn("justify-start", p.askActive && "bg-ai-muted text-ai")}
          disabled={!p.signedIn}
          onClick={p.onAsk}
        >
          <Sparkles className="text-ai" /> Klausti AI
        </Button>
      </div>
      <nav className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {FOLDERS.map((f) => (
          <Entry
            key={f.id}
            id={f.id}
            name={f.name}
            icon={ICONS[f.id]}
            muted={f.muted}
            count={folderCount(f.id, p.counts)}
            active={folderActive(f.id, p.folder, p.remoteShown)}
            onClick={() => p.onFolder(f.id)}
          />
        ))}
        <div className="group mt-3 flex items-center justify-between px-2 pb-1">
          <span className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">Projektai</span>
          {p.projects.length > 0 && (
            <Hint label="Tvarkyti projektus">
              <Button
                variant="ghost"
                size="icon-sm"
                className="h-5 w-5 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                aria-label="Tvarkyti projektus"
                onClick={p.onProjects}
              >
                <Plus />
              </Button>
            </Hint>
          )}
        </div>
        {p.projects.length > 0 ? (
          p.projects.map((pr) => {
            const id = `project:${pr.id}`;
            return (
              <Entry
                key={id}
                id={id}
                name={pr.name}
                icon={FolderKanban}
                count={folderCount(id, p.counts)}
                active={folderActive(id, p.folder, p.remoteShown)}
                onClick={() => p.onFolder(id)}
              />
            );
          })
        ) : (
          <button
            type="button"
            disabled={!p.signedIn}
            onClick={p.onProjects}
            className="w-full rounded-md border border-dashed px-2 py-1.5 text-left text-xs text-muted-foreground hover:bg-accent disabled:pointer-events-none disabled:opacity-50"
          >
            Suskirstyti laiškus pagal projektus
          </button>
        )}
        {/* Read after the start: no copy of the start holds them. */}
        {p.labels.length > 0 && (
          <div data-start-omit>
            <div className="mt-3 px-2 pb-1 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">Žymos</div>
            {p.labels.map((l) => {
              const id = `label:${l.id}`;
              return (
                <Entry
                  key={id}
                  id={id}
                  name={l.name}
                  icon={Tag}
                  count={folderCount(id, p.counts)}
                  active={folderActive(id, p.folder, p.remoteShown)}
                  onClick={() => p.onFolder(id)}
                />
              );
            })}
          </div>
        )}
      </nav>
      <footer className="border-t p-2">
        {p.update?.available && (
          <UpdateCard update={p.update} updating={p.updating} notesShown={p.notesShown} onToggleNotes={p.onToggleNotes} onUpdate={p.onUpdate} />
        )}
        {p.signedIn ? (
          <p className="truncate px-2 pb-1 text-xs text-muted-foreground" title={p.email}>
            {p.email}
          </p>
        ) : (
          <Button size="sm" variant="outline" className="mb-1 w-full" onClick={p.onSignIn}>
            Prisijungti prie Gmail
          </Button>
        )}
        <div className="flex items-center gap-1">
          <Button variant="ghost" size="sm" className="flex-1 justify-start" onClick={p.onSettings}>
            <SettingsIcon /> Nustatymai
          </Button>
          <Hint label="Klaviatūros trumpiniai (?)">
            <Button variant="ghost" size="icon-sm" aria-label="Klaviatūros trumpiniai (?)" onClick={p.onShortcuts}>
              <Keyboard />
            </Button>
          </Hint>
          {/* The version comes after the first paint: its place is kept from the start. */}
          <span className="min-w-[3.25rem] px-1 text-right text-[11px] text-muted-foreground">
            {p.update && <span data-start-omit>v{p.update.current}</span>}
          </span>
        </div>
      </footer>
    </aside>
  );
});
