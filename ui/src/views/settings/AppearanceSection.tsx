import { Tabs, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { cn } from "@/lib/cn";
import { usePrefs, type Theme } from "@/prefs";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";

const THEMES: Array<{ value: Theme; label: string }> = [
  { value: "light", label: "Šviesi" },
  { value: "dark", label: "Tamsi" },
  { value: "system", label: "Pagal sistemą" },
];

function ThemePicture({ theme }: { theme: Theme }) {
  const light = <div className="h-full flex-1 bg-white p-1.5"><div className="h-1.5 w-8 rounded bg-neutral-300" /><div className="mt-1 h-1.5 w-5 rounded bg-neutral-200" /></div>;
  const dark = <div className="h-full flex-1 bg-neutral-900 p-1.5"><div className="h-1.5 w-8 rounded bg-neutral-600" /><div className="mt-1 h-1.5 w-5 rounded bg-neutral-700" /></div>;
  return (
    <div className="flex h-16 w-28 overflow-hidden rounded-md border">
      {theme === "dark" ? dark : light}
      {theme === "system" && dark}
    </div>
  );
}

export function AppearanceSection() {
  const { prefs, setPref } = usePrefs();
  return (
    <>
      <SettingsGroup title="Tema">
        <div className="flex gap-4 px-4 py-4">
          {THEMES.map((t) => (
            <button
              key={t.value}
              type="button"
              aria-pressed={prefs.theme === t.value}
              className={cn("flex flex-col items-center gap-2 rounded-lg p-2 text-xs", prefs.theme === t.value ? "ring-2 ring-ring" : "hover:bg-accent")}
              onClick={() => setPref("theme", t.value)}
            >
              <ThemePicture theme={t.value} />
              {t.label}
            </button>
          ))}
        </div>
      </SettingsGroup>
      <SettingsGroup title="Laiškų sąrašas">
        <SettingsRow label="Tankumas">
          <Tabs value={prefs.density} onValueChange={(v) => setPref("density", v as "comfortable" | "compact")}>
            <TabsList>
              <TabsTrigger value="comfortable">Patogus</TabsTrigger>
              <TabsTrigger value="compact">Kompaktiškas</TabsTrigger>
            </TabsList>
          </Tabs>
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
