import { Archive, Check, Forward, Inbox, Mail, Reply, ReplyAll, RotateCcw, Sparkles, Star, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { Separator } from "@/components/ui/separator";
import { cn } from "@/lib";
import type { ThreadAction } from "../list/threadActions";
import { Spinner } from "@/components/ui/spinner";

interface Props {
  allInTrash: boolean;
  inInbox: boolean;
  starred: boolean;
  summarizing: boolean;
  replyAllOffered: boolean;
  snooze: ReactNode; // the snooze picker
  onAction: (a: ThreadAction) => void;
  onSummary: () => void;
  onReply: (all: boolean) => void;
  onForward: () => void;
}

function IconButton({ hint, label, onClick, children, className, disabled }: { hint: string; label?: string; onClick: () => void; children: ReactNode; className?: string; disabled?: boolean }) {
  return (
    <Hint label={hint}>
      <Button variant="ghost" size="icon-sm" aria-label={label ?? hint} onClick={onClick} className={className} disabled={disabled}>
        {children}
      </Button>
    </Hint>
  );
}

export function ThreadToolbar(p: Props) {
  return (
    <div role="toolbar" aria-label="Pokalbio veiksmai" className="flex h-[52px] shrink-0 items-center gap-1 border-b px-3">
      {p.allInTrash ? (
        <Hint label="Atkurti">
          <Button variant="outline" size="sm" onClick={() => p.onAction("untrash")}>
            <RotateCcw /> Atkurti
          </Button>
        </Hint>
      ) : (
        <>
          {p.inInbox && (
            <Hint label="Atlikta – pokalbis uždarytas, atsakyti nebereikia (d)">
              <Button size="sm" aria-label="Atlikta" className="bg-emerald-700 text-white hover:bg-emerald-700/90" onClick={() => p.onAction("done")}>
                <Check /> Atlikta
              </Button>
            </Hint>
          )}
          {p.inInbox ? (
            <IconButton hint="Archyvuoti (e)" onClick={() => p.onAction("archive")}>
              <Archive />
            </IconButton>
          ) : (
            <IconButton hint="Grąžinti į gautuosius" label="Į gautuosius" onClick={() => p.onAction("inbox")}>
              <Inbox />
            </IconButton>
          )}
          <IconButton hint="Ištrinti (#)" onClick={() => p.onAction("trash")}>
            <Trash2 />
          </IconButton>
          {p.snooze}
        </>
      )}
      <Separator orientation="vertical" className="mx-1 h-5" />
      <IconButton hint="Pažymėti neperskaitytu (u)" label="Neperskaitytas" onClick={() => p.onAction("unread")}>
        <Mail />
      </IconButton>
      <IconButton hint="Žvaigždutė (s)" onClick={() => p.onAction(p.starred ? "unstar" : "star")} className={cn(p.starred && "text-amber-500")}>
        <Star className={cn(p.starred && "fill-amber-400")} />
      </IconButton>
      <Separator orientation="vertical" className="mx-1 h-5" />
      <IconButton hint="AI santrauka" label="Apibendrinti" onClick={p.onSummary} disabled={p.summarizing} className="text-ai">
        {p.summarizing ? <Spinner /> : <Sparkles />}
      </IconButton>
      <div className="ml-auto flex items-center gap-1">
        <IconButton hint="Atsakyti (r)" onClick={() => p.onReply(false)}>
          <Reply />
        </IconButton>
        {p.replyAllOffered && (
          <IconButton hint="Atsakyti visiems (a)" onClick={() => p.onReply(true)}>
            <ReplyAll />
          </IconButton>
        )}
        <IconButton hint="Persiųsti (f)" onClick={p.onForward}>
          <Forward />
        </IconButton>
      </div>
    </div>
  );
}
