#pragma once
// The game state machine of a level run, one header per concept:
//   state_machine.hpp  the machine: its triggers, the state interface, game time's pause
//   game_states.hpp    the states: waiting for the tap, countdown, play, pause, the delay
//                      before the end, won, lost, idle
//   start_overlay.hpp  the level's start overlay (tap button, countdown) following the states
#include "level_flow/game_states.hpp"
#include "level_flow/start_overlay.hpp"
#include "level_flow/state_machine.hpp"
