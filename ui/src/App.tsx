// The interface is mounted here; the views come with their own modules.
export default function App() {
  return null;
}
