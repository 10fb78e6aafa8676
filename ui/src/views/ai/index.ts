export { AskAiPanel, type AskAiPanelProps, type AskTurnState } from "./AskAiPanel";
export { DigestDialog, type DigestDialogProps } from "./DigestDialog";
export { ProjectsDialog, type ProjectsDialogProps } from "./ProjectsDialog";
export { afterProjectsSaved, type ProjectsSavedContext } from "./projectsSaved";
