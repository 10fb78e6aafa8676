// Stand-in until the ask panel lands.
import type { AskResult, AskSource, AskTurn, Project } from "@/lib/types";

export interface AskTurnState extends AskTurn {
  result?: AskResult;
}

export interface AskAiPanelProps {
  turns: AskTurnState[];
  onTurnsChange: (turns: AskTurnState[]) => void;
  projects: Project[];
  onOpenSource: (source: AskSource) => void;
  onClose: () => void;
}

export function AskAiPanel(_props: AskAiPanelProps) {
  return <div className="p-6 text-muted-foreground">Klausti AI</div>;
}
