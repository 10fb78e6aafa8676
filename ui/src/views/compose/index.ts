export { ComposeView, type ComposeViewProps } from "./ComposeView";
export { ReplyBox, type ReplyBoxProps } from "./ReplyBox";
export { replyKey, isDraft } from "./useReply";
export { forwardInit, type ComposeOpening, type ForwardAttachment } from "./composeInit";
export { replyTarget, forwardSubject, replySubject, type ShownMessage, type ReplyTarget } from "./replyTarget";
export { TimePickerPopover } from "./TimePickerPopover";
export { RecipientInput } from "./RecipientInput";
export { resetContacts, loadContacts } from "./contactsCache";
export { BodyEditor } from "./BodyEditor";
