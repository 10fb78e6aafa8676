// The views the window does not show at start, each in a chunk of its own
// that the start does not parse: it is fetched when the view is first
// wanted, and until it is there the view draws nothing (no timer is
// involved, unlike a suspended boundary's reveal). A dialog's chunk is
// asked for when it first opens and the dialog then stays mounted, so that
// its closing runs as before.
import { useEffect, useState, type ComponentType } from "react";
import type { AskAiPanelProps } from "@/views/ai/AskAiPanel";
import type { DigestDialogProps } from "@/views/ai/DigestDialog";
import type { ProjectsDialogProps } from "@/views/ai/ProjectsDialog";
import type { ComposeViewProps } from "@/views/compose/ComposeView";
import type { ThreadViewProps } from "@/views/reader/ThreadView";
import type { AddAccountDialogProps } from "@/views/settings/AddAccountDialog";
import type { SettingsScreenProps } from "@/views/settings/SettingsScreen";
import { chunk } from "./chunk";

function lazyView<P extends object>(load: () => Promise<ComponentType<P>>) {
  const view = chunk(load);
  function LazyView(props: P) {
    const [, setArrived] = useState(0);
    useEffect(() => {
      if (view.value()) return;
      let live = true;
      void view.fetch().then(() => live && setArrived((n) => n + 1));
      return () => {
        live = false;
      };
    }, []);
    const View = view.value();
    return View ? <View {...props} /> : null;
  }
  // Fetches the chunk ahead of the view's first use.
  LazyView.preload = () => void view.fetch();
  return LazyView;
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
// The reader is not drawn at start either; its chunk is fetched as soon as
// the window has been painted, long before a thread can be opened.
export const ThreadView = lazyView<ThreadViewProps>(() => import("@/views/reader/ThreadView").then((m) => m.ThreadView));
