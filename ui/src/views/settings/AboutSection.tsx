import { useCallback, useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { formatBytes } from "@/lib/formatBytes";
import { MESSAGE_FORMS, pluralForm } from "@/lib/plural";
import type { StorageInfo, UpdateInfo } from "@/lib/types";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";
import { groupedCount } from "./settingsRules";

export interface AboutSectionProps {
  update: UpdateInfo | null;
  onRunUpdate(): void;
  onSaved(): unknown;
}

export function AboutSection({ update, onRunUpdate, onSaved }: AboutSectionProps) {
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [dataDir, setDataDir] = useState<string | null>(null);
  const [cleared, setCleared] = useState<string | null>(null);
  const [clearing, setClearing] = useState(false);
  const readStorage = useCallback(() => {
    commandApi.storageInfo().then(setStorage, () => {});
  }, []);
  useEffect(() => {
    readStorage();
    commandApi.dataDir().then(setDataDir, () => {});
  }, [readStorage]);

  const clear = async () => {
    setClearing(true);
    try {
      await commandApi.clearCache();
      setCleared("✓ Išvalyta – laiškai atsisiųs per kelias sekundes");
      await onSaved();
      readStorage();
    } catch (e) {
      setCleared(`✗ ${errorText(e)}`);
    } finally {
      setClearing(false);
    }
  };

  const total = storage?.accounts.reduce((n, a) => n + a.messages, 0);
  const version = update ? `v${update.current}${storage ? ` · ${formatBytes(storage.app_bytes)}` : ""}` : "";
  const inVault = storage?.secrets === "keychain";
  return (
    <>
      <SettingsGroup title="Tarnbell">
        {update?.available ? (
          <SettingsRow label="Versija" hint={`Yra nauja versija ${update.available}`}>
            <Button size="sm" onClick={onRunUpdate}>
              Atnaujinti
            </Button>
          </SettingsRow>
        ) : (
          <SettingsRow label="Versija" hint="Naujausia versija">
            <span className="text-sm text-muted-foreground">{version}</span>
          </SettingsRow>
        )}
        {storage && (
          <SettingsRow
            label="Prisijungimo raktai"
            hint={
              storage.secrets_note ||
              (inVault ? "Saugomi sistemos raktų saugykloje" : "Saugomi faile „secrets.json“ duomenų aplanke, skaityti gali tik tavo naudotojas")
            }
          >
            <span className="text-sm text-muted-foreground">{inVault ? "🔒 raktų saugykla" : "failas"}</span>
          </SettingsRow>
        )}
        <SettingsRow label="Duomenų vieta" hint={dataDir ?? undefined}>
          <span className="text-sm text-muted-foreground">tik šiame kompiuteryje</span>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Talpykla">
        <SettingsRow label="Užima vietos" hint={total === undefined ? "Skaičiuojama…" : `${groupedCount(total)} ${pluralForm(total, MESSAGE_FORMS)}`}>
          <span className="text-sm tabular-nums">{storage ? formatBytes(storage.data_bytes) : "…"}</span>
        </SettingsRow>
        {storage && storage.accounts.length > 1 &&
          storage.accounts.map((a, i) => (
            <SettingsRow key={`${a.email}-${i}`} className="pl-8" label={a.name || a.email || "Pagrindinė dėžutė"} hint={`${groupedCount(a.messages)} ${pluralForm(a.messages, MESSAGE_FORMS)}`}>
              <span className="text-sm tabular-nums text-muted-foreground">{formatBytes(a.bytes)}</span>
            </SettingsRow>
          ))}
        <SettingsRow label="Atsisiųsti viską iš naujo" hint={cleared ?? "Ištrina lokalias kopijas (ne Gmail laiškus!) ir sinchronizuoja iš naujo"}>
          <Button size="sm" variant="outline" disabled={clearing} onClick={() => void clear()}>
            Išvalyti talpyklą
          </Button>
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
