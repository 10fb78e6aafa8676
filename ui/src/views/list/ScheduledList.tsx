import type { Scheduled } from "@/lib";
import type { ComposeOpening } from "@/views/compose/composeInit";
import { ScheduledRow } from "./ScheduledRow";

export interface ScheduledListProps {
  entries: Scheduled[];
  onCancel: (id: number) => void;
  onCancelSend: (entry: Scheduled) => void;
  onResend: (id: number) => void;
  onEdit: (entry: Scheduled, opening: ComposeOpening) => void;
}

export function ScheduledList({ entries, onCancel, onCancelSend, onResend, onEdit }: ScheduledListProps) {
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      {entries.length === 0 ? (
        <div className="flex h-32 items-center justify-center text-sm text-muted-foreground">Suplanuotų veiksmų nėra</div>
      ) : (
        entries.map((e) => <ScheduledRow key={e.id} entry={e} onCancel={onCancel} onCancelSend={onCancelSend} onResend={onResend} onEdit={onEdit} />)
      )}
      <p className="px-4 py-3 text-xs text-muted-foreground">Suplanuoti veiksmai vykdomi, kai programa įjungta.</p>
    </div>
  );
}
