import type { Digest, DigestItem } from "@/lib/types";
import { billingText, devTasksText, digestEmpty } from "./digestRules";
import { DigestSection } from "./DigestSection";

export function DigestBody({ digest, onChoose }: { digest: Digest; onChoose: (item: DigestItem) => void }) {
  return (
    <div className="grid gap-4">
      {digest.summary && <p className="rounded-lg bg-ai-muted/60 px-4 py-3 text-sm">{digest.summary}</p>}
      {digest.open.length > 0 && <DigestSection title="Laukia mano atsakymo" items={digest.open} tone="rose" onChoose={onChoose} />}
      {digest.dev_tasks.length > 0 && (
        <DigestSection title="Užduotys programuotojams" items={digest.dev_tasks} tone="sky" copyLines={devTasksText} onChoose={onChoose} />
      )}
      {digest.billing.length > 0 && (
        <DigestSection title="Darbai sąskaitoms" items={digest.billing} tone="emerald" showAmount copyLines={billingText} onChoose={onChoose} />
      )}
      {digest.answered.length > 0 && (
        <DigestSection title="Atsakyta / uždaryta" items={digest.answered} tone="muted" onChoose={onChoose} />
      )}
      {digestEmpty(digest) && <p className="text-sm text-muted-foreground">Nieko svarbaus.</p>}
      {digest.other && <p className="text-xs text-muted-foreground">{digest.other}</p>}
      <p className="text-xs text-muted-foreground">
        Peržiūrėta susirašinėjimų: {digest.threads}. Paspaudus punktą – atsidaro laiškas.
      </p>
    </div>
  );
}
