import { TriangleAlert } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { StoreProblem } from "@/lib/types";
import { storeProblemNotice } from "./storeProblems";

export interface StoreProblemCardProps {
  problem: StoreProblem;
  active: string;
  rebuilding: boolean;
  onRebuild: () => void;
  onPutOff: () => void;
}

export function StoreProblemCard({ problem, active, rebuilding, onRebuild, onPutOff }: StoreProblemCardProps) {
  const notice = storeProblemNotice(problem, active);
  return (
    <div role="alert" className="m-2 rounded-lg border border-destructive/50 bg-destructive/5 p-3 text-xs">
      <p className="flex items-center gap-1 font-semibold text-destructive">
        <TriangleAlert className="h-3.5 w-3.5 shrink-0" /> {notice.title}
      </p>
      <p className="mt-1 break-words text-muted-foreground">{notice.body}</p>
      {notice.rebuild && <p className="mt-1">{notice.rebuild}</p>}
      <div className="mt-2 flex gap-2">
        {notice.rebuild && (
          <Button size="sm" variant="destructive" disabled={rebuilding} onClick={onRebuild}>
            {rebuilding ? (
              <>
                <Spinner /> Kuriama…
              </>
            ) : (
              "Sukurti iš naujo iš serverio"
            )}
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onPutOff}>
          Vėliau
        </Button>
      </div>
    </div>
  );
}
