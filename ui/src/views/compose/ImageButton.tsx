import { ImagePlus } from "lucide-react";
import { useRef } from "react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";

export function ImageButton({ onFiles }: { onFiles(files: File[]): void }) {
  const input = useRef<HTMLInputElement>(null);
  const title = "Įterpti paveikslėlį (arba tiesiog įklijuok Ctrl+V)";
  return (
    <>
      <input
        ref={input}
        type="file"
        accept="image/*"
        multiple
        hidden
        data-testid="image-input"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) onFiles(files);
        }}
      />
      <Hint label={title}>
        <Button variant="ghost" size="icon-sm" aria-label={title} onClick={() => input.current?.click()}>
          <ImagePlus className="size-4" />
        </Button>
      </Hint>
    </>
  );
}
