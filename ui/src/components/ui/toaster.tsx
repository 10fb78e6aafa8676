import { Toaster as Sonner } from "sonner";

export type ToasterTheme = "light" | "dark" | "system";

// The one toast area: top right, clear of the 52 px toolbars, at most three.
// It lies above dialogs (a failure inside one must show) and below menus,
// pickers and tooltips, so an open menu is never covered; a toast lets the
// pointer through to what lies under it except on its own buttons.
export function Toaster({ theme = "system" }: { theme?: ToasterTheme }) {
  return (
    <Sonner
      theme={theme}
      position="top-right"
      offset={{ top: 60, right: 16 }}
      visibleToasts={3}
      containerAriaLabel="Pranešimai"
      richColors
      closeButton={false}
      style={{ zIndex: 60 }}
      toastOptions={{ classNames: { toast: "text-[13px]", description: "whitespace-pre-line" } }}
    />
  );
}

export { toast } from "sonner";
