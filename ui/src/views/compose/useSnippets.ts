import { useEffect, useState } from "react";
import { commandApi } from "@/lib";
import type { Snippet } from "./snippets";

interface Given {
  templates?: Snippet[];
  signatures?: Snippet[];
  sigDefault?: string;
}

// The templates, signatures and default signature name: as given by the
// caller, else read once from the settings.
export function useSnippets(given: Given) {
  const complete = given.templates !== undefined && given.signatures !== undefined && given.sigDefault !== undefined;
  const [read, setRead] = useState<{ templates: Snippet[]; signatures: Snippet[]; sigDefault: string } | null>(null);
  useEffect(() => {
    if (complete) return;
    let alive = true;
    commandApi
      .getSettings()
      .then((s) => {
        if (alive) setRead({ templates: s.templates ?? [], signatures: s.signatures ?? [], sigDefault: s.sig_default ?? "" });
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [complete]);
  return {
    templates: given.templates ?? read?.templates ?? [],
    signatures: given.signatures ?? read?.signatures ?? [],
    sigDefault: given.sigDefault ?? read?.sigDefault ?? "",
  };
}
