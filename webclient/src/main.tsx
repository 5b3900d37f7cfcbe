import { render } from 'preact';
import { snapshotToBlob } from './screenshot';
import './styles.css';

function App() {
  const save = async () => {
    const blob = await snapshotToBlob(document.body);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'quelto.png';
    link.click();
  };
  return (
    <main class="early">
      <img src="/quelto-logo.png" alt="Quelto" width={96} height={96} />
      <button onClick={save}>Save a picture</button>
    </main>
  );
}

render(<App />, document.getElementById('app')!);
