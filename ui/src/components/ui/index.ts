export { Button, buttonVariants, type ButtonProps } from "./button";
export { Badge, badgeVariants, type BadgeProps } from "./badge";
export { Hint, type HintProps } from "./hint";
export { Tabs, TabsList, TabsTrigger, TabsContent } from "./tabs";
export {
  Dialog,
  DialogTrigger,
  DialogClose,
  DialogPortal,
  DialogOverlay,
  DialogContent,
  DialogHeader,
  DialogFooter,
  DialogTitle,
  DialogDescription,
} from "./dialog";
export { Input } from "./input";
export { Textarea } from "./textarea";
export { Popover, PopoverTrigger, PopoverAnchor, PopoverContent } from "./popover";
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuGroup,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
} from "./dropdown-menu";
export { Select, SelectGroup, SelectValue, SelectTrigger, SelectContent, SelectItem } from "./select";
export { Separator } from "./separator";
export { Checkbox } from "./checkbox";
export { Label } from "./label";
export { Switch } from "./switch";
export { Toaster, toast, type ToasterTheme } from "./toaster";
export { Avatar } from "./avatar";
export { Spinner } from "./spinner";
