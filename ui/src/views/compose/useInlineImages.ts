import { useCallback, useState } from "react";
import type { EditorImage } from "./editorText";
import { encodeForSending } from "./encodeImage";
import { sentWidth } from "./images";

export interface InlineImageInput {
  token: string;
  name: string;
  data_url: string;
  width: number | null;
}

// The images of one body, and their sending form for the images whose token
// is still in the text.
export function useInlineImages() {
  const [images, setImages] = useState<EditorImage[]>([]);
  const prepare = useCallback(
    async (body: string): Promise<InlineImageInput[]> => {
      const out: InlineImageInput[] = [];
      for (const img of images) {
        if (!body.includes(img.token)) continue;
        let data_url = img.src;
        try {
          data_url = await encodeForSending(img);
        } catch {
          // an image the canvas cannot redraw goes out as it was pasted
        }
        out.push({ token: img.token, name: img.name, data_url, width: sentWidth(img) });
      }
      return out;
    },
    [images],
  );
  return { images, setImages, prepare };
}
