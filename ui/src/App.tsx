import { MainWindow } from "./views/main";

export default function App() {
  return <MainWindow />;
}
