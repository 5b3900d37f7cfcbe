// The client's model: the wire protocol, the store and the connection. The views import only from here.
export * from './protocol';
export * from './store';
export * from './riffs';
export * from './connection';
export * from './client';
export * as actions from './actions';
export * from './tables';
export * from './capture';
export type { Action } from './actions';
