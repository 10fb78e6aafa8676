import { formatWhen } from "@/lib/format";

export const scheduledText = (at: number) => `Bus išsiųsta ${formatWhen(at)} (programa turi būti įjungta)`;
