import { render } from 'preact';
import { browserClock, browserIds, Client, pageOptions, socketUrl, type SocketLike } from './model';
import { App } from './views/App';
import './styles.css';

const options = pageOptions(window.location.search);
const client = new Client({
  url: socketUrl(window.location),
  playerId: options.playerId,
  createSocket: (url) => new WebSocket(url) as unknown as SocketLike,
  clock: browserClock,
  ids: browserIds,
});

if (!options.secondaryInstance) client.start();
render(<App client={client} secondaryInstance={options.secondaryInstance} />, document.getElementById('app')!);
