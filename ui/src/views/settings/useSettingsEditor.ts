// The settings screen's edited copy and its saves: autosave 900 ms after
// the last change, saves on leaving a secret field, one save at a time.
import { useCallback, useEffect, useRef, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { Settings, Snippet } from "@/lib/types";
import {
  AUTOSAVE_MS,
  buildSettingsInput,
  draftFrom,
  hasRemoteImage,
  NO_SECRETS,
  secretsAfterSave,
  sendableSecrets,

  type SecretKey,
  type Secrets,
  type SettingsDraft,
} from "./settingsRules";

export interface SaveOptions {
  // The AI section's buttons save before their command and keep the key fields.
  keepSecrets?: boolean;
}

export interface SettingsEditor {
  settings: Settings;
  draft: SettingsDraft;
  secrets: Secrets;
  dirty: boolean;
  saving: boolean;
  error: string | null;
  // An autosaved change.
  change(patch: Partial<SettingsDraft>): void;
  // A change saved when its field is left.
  changeOnLeave(patch: Partial<SettingsDraft>): void;
  setSecret(key: SecretKey, value: string): void;
  focusSecret(key: SecretKey | null): void;
  // A value the core has stored already: taken without a save.
  adopt(patch: Partial<SettingsDraft>): void;
  // Resolves to null when saved, else to the error shown.
  save(options?: SaveOptions): Promise<string | null>;
}

async function inlineRemoteImages(list: Snippet[]): Promise<Map<string, string>> {
  const bodies = [...new Set(list.map((s) => s.body).filter(hasRemoteImage))];
  const answers = await Promise.all(bodies.map((b) => commandApi.inlineSignatureImages(b)));
  return new Map(bodies.map((b, i) => [b, answers[i]]));
}

export function useSettingsEditor(settings: Settings, onSaved: () => unknown): SettingsEditor {
  const [draft, setDraft] = useState(() => draftFrom(settings));
  const [secrets, setSecrets] = useState<Secrets>(NO_SECRETS);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [changes, setChanges] = useState(0);

  const now = useRef({ draft, secrets });
  now.current = { draft, secrets };
  const revision = useRef(0);
  const focused = useRef<SecretKey | null>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;

  const runSave = useCallback(async (options: SaveOptions): Promise<string | null> => {
    const rev = revision.current;
    setSaving(true);
    setError(null);
    try {
      let { draft: d } = now.current;
      const inlined = await inlineRemoteImages(d.signatures);
      if (inlined.size > 0) {
        const swap = (list: Snippet[]) => list.map((s) => (inlined.has(s.body) ? { ...s, body: inlined.get(s.body)! } : s));
        d = { ...d, signatures: swap(d.signatures) };
        setDraft((cur) => ({ ...cur, signatures: swap(cur.signatures) }));
      }
      const sent = sendableSecrets(now.current.secrets, focused.current);
      await commandApi.saveSettings(buildSettingsInput(d, sent));
      if (!options.keepSecrets) setSecrets((cur) => secretsAfterSave(cur, sent));
      if (revision.current === rev) setDirty(false);
      await onSavedRef.current();
      return null;
    } catch (e) {
      const text = errorText(e);
      setError(text);
      return text;
    } finally {
      setSaving(false);
    }
  }, []);

  const save = useCallback(
    (options: SaveOptions = {}) => {
      const next = queue.current.then(() => runSave(options));
      queue.current = next;
      return next;
    },
    [runSave],
  );

  useEffect(() => {
    if (changes === 0) return;
    const timer = window.setTimeout(() => void save(), AUTOSAVE_MS);
    return () => window.clearTimeout(timer);
  }, [changes, save]);

  const mark = () => {
    revision.current += 1;
    setDirty(true);
  };

  return {
    settings,
    draft,
    secrets,
    dirty,
    saving,
    error,
    change(patch) {
      setDraft((d) => ({ ...d, ...patch }));
      mark();
      setChanges((n) => n + 1);
    },
    changeOnLeave(patch) {
      setDraft((d) => ({ ...d, ...patch }));
      mark();
    },
    setSecret(key, value) {
      setSecrets((s) => ({ ...s, [key]: value }));
      mark();
    },
    adopt(patch) {
      setDraft((d) => ({ ...d, ...patch }));
    },
    focusSecret(key) {
      focused.current = key;
    },
    save,
  };
}

