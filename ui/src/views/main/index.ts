export { MainWindow } from "./MainWindow";
