import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { formatWhen, type Scheduled } from "@/lib";
import type { ComposeOpening } from "@/views/compose/composeInit";
import { useArmed } from "@/views/compose/useArmed";
import { failedSendOpening, scheduledLook } from "./scheduledRules";

export interface ScheduledRowProps {
  entry: Scheduled;
  onCancel: (id: number) => void;
  // Stops a send before its time: the message moves into the drafts.
  onCancelSend: (entry: Scheduled) => void;
  onResend: (id: number) => void;
  onEdit: (entry: Scheduled, opening: ComposeOpening) => void;
}

// One entry of the scheduled list; removing a failed send asks once more,
// and so does sending again one that may have gone out.
export function ScheduledRow({ entry: e, onCancel, onCancelSend, onResend, onEdit }: ScheduledRowProps) {
  const look = scheduledLook(e.kind, e.error);
  const { armed, arm, disarm } = useArmed();
  const resend = useArmed();
  const opening = look.actions.includes("edit") ? failedSendOpening(e) : null;
  const link = "h-6 px-0";
  return (
    <div data-scheduled-id={e.id} data-scheduled-kind={e.kind} className="border-b px-4 py-2.5">
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        <Badge variant={look.variant}>{look.badge}</Badge>
        {formatWhen(e.run_at)}
      </div>
      <div className="mt-1 truncate text-sm">{e.label}</div>
      {look.note && <p className="mt-0.5 text-xs text-muted-foreground">{look.note}</p>}
      {look.reason && <p className="mt-0.5 break-words text-xs text-destructive">{look.reason}</p>}
      <div className="flex flex-wrap gap-x-3">
        {look.actions.includes("cancel") && (
          <Button variant="link" size="sm" className={link} onClick={() => onCancelSend(e)}>
            Atšaukti siuntimą
          </Button>
        )}
        {look.actions.includes("return") && (
          <Button variant="link" size="sm" className={link} onClick={() => onCancel(e.id)}>
            Grąžinti dabar
          </Button>
        )}
        {look.actions.includes("resend") && (
          <Button
            variant="link"
            size="sm"
            className={resend.armed ? `${link} text-destructive` : link}
            onClick={() => {
              if (look.confirmResend && !resend.armed) return resend.arm();
              resend.disarm();
              onResend(e.id);
            }}
          >
            {resend.armed ? "Tikrai siųsti dar kartą?" : "Siųsti dabar"}
          </Button>
        )}
        {opening && (
          <Button variant="link" size="sm" className={link} onClick={() => onEdit(e, opening)}>
            Atidaryti kaip juodraštį
          </Button>
        )}
        {look.actions.includes("remove") && (
          <Button
            variant="link"
            size="sm"
            className={armed ? `${link} text-destructive` : link}
            onClick={() => {
              if (!armed) return arm();
              disarm();
              onCancel(e.id);
            }}
          >
            {armed ? "Tikrai ištrinti laišką?" : "Pašalinti"}
          </Button>
        )}
      </div>
    </div>
  );
}
