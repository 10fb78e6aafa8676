// The views the window does not show at start, each loaded as its own chunk
// the first time it is wanted, so that the start parses only the main view.
// A dialog's chunk is fetched when it first opens and then stays mounted,
// so its closing runs as before.
import { lazy, Suspense, useState, type ComponentType } from "react";
import type { AskAiPanelProps } from "@/views/ai/AskAiPanel";
import type { DigestDialogProps } from "@/views/ai/DigestDialog";
import type { ProjectsDialogProps } from "@/views/ai/ProjectsDialog";
import type { ComposeViewProps } from "@/views/compose/ComposeView";
import type { AddAccountDialogProps } from "@/views/settings/AddAccountDialog";
import type { SettingsScreenProps } from "@/views/settings/SettingsScreen";

function lazyView<P extends object>(load: () => Promise<ComponentType<P>>) {
  const View = lazy(() => load().then((c) => ({ default: c })));
  return function LazyView(props: P) {
    return (
      <Suspense fallback={null}>
        <View {...props} />
      </Suspense>
    );
  };
}

function lazyDialog<P extends { open: boolean }>(load: () => Promise<ComponentType<P>>) {
  const View = lazyView(load);
  return function LazyDialog(props: P) {
    const [wanted, setWanted] = useState(props.open);
    if (props.open && !wanted) setWanted(true);
    return wanted ? <View {...props} /> : null;
  };
}

export const SettingsScreen = lazyView<SettingsScreenProps>(() => import("@/views/settings/SettingsScreen").then((m) => m.SettingsScreen));
export const ComposeView = lazyView<ComposeViewProps>(() => import("@/views/compose/ComposeView").then((m) => m.ComposeView));
export const AskAiPanel = lazyView<AskAiPanelProps>(() => import("@/views/ai/AskAiPanel").then((m) => m.AskAiPanel));
export const AddAccountDialog = lazyDialog<AddAccountDialogProps>(() => import("@/views/settings/AddAccountDialog").then((m) => m.AddAccountDialog));
export const DigestDialog = lazyDialog<DigestDialogProps>(() => import("@/views/ai/DigestDialog").then((m) => m.DigestDialog));
export const ProjectsDialog = lazyDialog<ProjectsDialogProps>(() => import("@/views/ai/ProjectsDialog").then((m) => m.ProjectsDialog));
