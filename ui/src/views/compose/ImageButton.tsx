import { ImagePlus } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { toast } from "@/components/ui/toaster";
import { errorText, pickImages } from "@/lib";

// The pictures are chosen in the window's own dialog, as attachments are.
export function ImageButton({ onFiles }: { onFiles(files: File[]): void }) {
  const title = "Įterpti paveikslėlį (arba tiesiog įklijuok Ctrl+V)";
  const choose = async () => {
    try {
      const files = await pickImages();
      if (files.length) onFiles(files);
    } catch (e) {
      toast.error(errorText(e));
    }
  };
  return (
    <Hint label={title}>
      <Button variant="ghost" size="icon-sm" aria-label={title} onClick={() => void choose()}>
        <ImagePlus className="size-4" />
      </Button>
    </Hint>
  );
}
