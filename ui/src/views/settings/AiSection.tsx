import { Sparkles } from "lucide-react";
import { useId, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import { commandApi } from "@/lib/commandApi";
import { cn } from "@/lib/cn";
import type { Settings } from "@/lib/types";
import { DEFAULT_QUICK_REPLIES, usePrefs, type PrefsRecord } from "@/prefs";
import { AI_PROVIDERS, CUSTOM_AI_PRESETS, modelChoices, modelsHint, pickedModel, providerInfo, shownLanguage, summaryLanguages } from "./aiRules";
import { ChoiceSelect, type Choice } from "./ChoiceSelect";
import { NamedTextListEditor } from "./NamedTextListEditor";
import { PrefSwitch } from "./PrefSwitch";
import { SecretInput, storedMark } from "./SecretInput";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";
import { useAiAction } from "./useAiAction";
import type { SettingsEditor } from "./useSettingsEditor";
import { Spinner } from "@/components/ui/spinner";

const TONES: Choice<PrefsRecord["aiTone"]>[] = [
  { value: "formal", label: "Dalykiškas" },
  { value: "friendly", label: "Draugiškas" },
  { value: "short", label: "Trumpas" },
];

const PROVIDER_CHOICES: Choice<string>[] = AI_PROVIDERS.map((p) => ({ value: p.id, label: p.label }));

// Every command of this section runs on what is on the screen: it is saved
// first (the typed keys stay in their fields).
async function savedThen<T>(editor: SettingsEditor, run: () => Promise<T>): Promise<T> {
  const failed = await editor.save({ keepSecrets: true });
  if (failed !== null) throw failed;
  return run();
}

export function AiSection({ editor }: { editor: SettingsEditor }) {
  const { prefs, setPref } = usePrefs();
  const { draft, settings } = editor;
  const provider = providerInfo(draft.ai_provider);
  const [names, setNames] = useState<string[]>([]);
  const listId = useId();
  const models = useAiAction(
    () => savedThen(editor, () => commandApi.aiModels(draft.ai_provider, draft.custom_base_url)),
    (found) => {
      setNames(found);
      const model = pickedModel(draft.model, found);
      if (model !== draft.model) editor.change({ model });
      return modelsHint(found);
    },
  );
  const test = useAiAction(() => savedThen(editor, () => commandApi.testAi()), (a) => `✓ AI atsakė: ${a}`, "Tikrinama…");
  const style = useAiAction(
    () => savedThen(editor, () => commandApi.learnStyle()),
    (text) => {
      editor.adopt({ style_guide: text });
      return "✓ Stilius išmoktas ir išsaugotas – gali pataisyti tekstą";
    },
    "Analizuojami tavo išsiųsti laiškai…",
  );
  const stored = provider.key ? Boolean(settings[provider.key.flag as keyof Settings]) : false;

  return (
    <>
      <SettingsGroup title="AI prisijungimas">
        <SettingsRow label="AI modelis">
          <ChoiceSelect
            label="AI modelis"
            className="w-80"
            value={provider.id}
            choices={PROVIDER_CHOICES}
            onChange={(id) => {
              setNames([]);
              models.setHint(null);
              editor.change({ ai_provider: id, model: providerInfo(id).defaultModel });
            }}
          />
        </SettingsRow>
        {provider.id === "claude_code" && (
          <div className="px-4 py-3 text-xs text-muted-foreground">Naudojamas kompiuteryje įdiegtas Claude Code, prisijungęs su tavo Claude paskyra.</div>
        )}
        {provider.id === "custom" && (
          <SettingsRow label="Modelio adresas" wide>
            <Input
              aria-label="Modelio adresas"
              spellCheck={false}
              placeholder="http://localhost:11434/v1"
              value={draft.custom_base_url}
              onChange={(e) => editor.changeOnLeave({ custom_base_url: e.target.value })}
              onBlur={() => void editor.save()}
            />
            <div className="flex flex-wrap gap-1.5">
              {CUSTOM_AI_PRESETS.map((p) => (
                <Button
                  key={p.label}
                  size="sm"
                  variant="outline"
                  className={cn("h-7 rounded-full text-xs", draft.custom_base_url === p.url && "ring-2 ring-ring")}
                  aria-pressed={draft.custom_base_url === p.url}
                  onClick={() => {
                    setNames([]);
                    editor.change({ custom_base_url: p.url });
                  }}
                >
                  {p.label}
                </Button>
              ))}
            </div>
          </SettingsRow>
        )}
        {provider.key && (
          <SettingsRow label={<>{provider.key.label}{storedMark(stored)}</>}>
            <SecretInput editor={editor} field={provider.key.field} label={provider.key.label} stored={stored} placeholder={provider.key.placeholder} />
          </SettingsRow>
        )}
        <SettingsRow label="Modelis" hint={provider.models ? undefined : (models.hint ?? undefined)}>
          {provider.models ? (
            <ChoiceSelect label="Modelis" className="w-80" value={draft.model} choices={modelChoices(provider, draft.model)} onChange={(model) => editor.change({ model })} />
          ) : (
            <>
              <Input
                aria-label="Modelis"
                className="w-56"
                spellCheck={false}
                list={listId}
                placeholder={provider.id === "custom" ? "pvz. llama3.2" : provider.defaultModel}
                value={draft.model}
                onChange={(e) => editor.change({ model: e.target.value })}
              />
              <datalist id={listId}>
                {names.map((n) => (
                  <option key={n} value={n} />
                ))}
              </datalist>
              <Button size="sm" variant="outline" disabled={models.busy} onClick={() => void models.start()}>
                {models.busy && <Spinner />}
                Gauti modelių sąrašą
              </Button>
            </>
          )}
        </SettingsRow>
        <SettingsRow label="AI kalba">
          <ChoiceSelect
            label="AI kalba"
            value={shownLanguage(draft.summary_lang)}
            choices={summaryLanguages(draft.summary_lang)}
            onChange={(summary_lang) => editor.change({ summary_lang })}
          />
        </SettingsRow>
        <SettingsRow label="Patikrinti ryšį" hint={test.hint ?? "Patikrina, ar AI atsako"}>
          <Button size="sm" variant="outline" disabled={test.busy} onClick={() => void test.start()}>
            {test.busy && <Spinner />}
            Patikrinti
          </Button>
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="AI rašymo stilius">
        <SettingsRow label="Stiliaus aprašymas" hint={style.hint ?? undefined} wide>
          <Textarea
            aria-label="Stiliaus aprašymas"
            rows={7}
            placeholder="Pvz.: rašau trumpai, kreipiuosi „Sveiki“, pabaigoje „Gražios dienos!“…"
            value={draft.style_guide}
            onChange={(e) => editor.change({ style_guide: e.target.value })}
          />
          <Button size="sm" variant="outline" className="text-ai" disabled={style.busy} onClick={() => void style.start()}>
            {style.busy ? <Spinner /> : <Sparkles />}
            Išmokti iš išsiųstų laiškų
          </Button>
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="AI atsakymai">
        <SettingsRow label="Numatytasis tonas">
          <ChoiceSelect label="Numatytasis tonas" value={prefs.aiTone} choices={TONES} onChange={(v) => setPref("aiTone", v)} />
        </SettingsRow>
        <SettingsRow label="Greiti mygtukai" hint="Mygtukai po AI laukeliu. Viršuje – mygtuko užrašas, apačioje – ką AI turi parašyti" wide>
          <NamedTextListEditor
            items={prefs.quickReplies}
            onChange={(list) => setPref("quickReplies", list)}
            namePlaceholder="Mygtuko tekstas, pvz. „Patvirtink“"
            bodyPlaceholder="Nurodymas AI, pvz. „Patvirtink ir padėkok. Trumpai.“"
            addLabel="Pridėti mygtuką"
          />
          <Button size="sm" variant="ghost" onClick={() => setPref("quickReplies", DEFAULT_QUICK_REPLIES.map((q) => ({ ...q })))}>
            Atstatyti numatytuosius
          </Button>
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="Automatiniai veiksmai">
        <SettingsRow label="Rūšiuoti laiškus">
          <Switch aria-label="Rūšiuoti laiškus" checked={draft.auto_categorize} onCheckedChange={(on) => editor.change({ auto_categorize: on })} />
        </SettingsRow>
        <PrefSwitch label="Trumpa ilgų susirašinėjimų santrauka" pref="aiThreadSummary" />
      </SettingsGroup>
    </>
  );
}
