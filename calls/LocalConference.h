// How the local conference's pieces meet. Each piece lives in its own
// subsystem's folder; this header only names them, bottom up, and what
// passes between them. Include the piece you use, not this header.
//
//   engine/KernelCalls.h           IKernelConference, IKernelConferenceFactory:
//                                  what the engine asks of a conference. The
//                                  program's start (app/EngineStart.cpp; the
//                                  test client likewise) hands the engine a
//                                  factory that makes a CConference; the
//                                  engine keeps the one conference and hands
//                                  it calls (Add, Remove, PullFromConference).
//   calls/Conference.h             CConference: the conference's state machine
//                                  (NULL, RUNNING) under the framework lock.
//                                  A call in the conference stops its own
//                                  pipeline and hands its received frames
//                                  here; the mixed frames for it go out through
//                                  the call's own send function
//                                  (CCall::SendMediaFrame), so any path that
//                                  carries the call carries its conference.
//   calls/ConferenceVoiceEngine.h  CConferenceVoiceEngine: the conference's own
//                                  voice engine, set up as a mixer at 16000 Hz
//                                  in 20 ms frames; a call's stream id is the
//                                  voice engine's channel id.
//   audio/VoiceEngine.h            CVoiceEngine::InitConference,
//                                  AddToConference, RemoveFromConference: a
//                                  pipeline (CVoipTransport) in conference
//                                  mode, with the microphone and speaker.
//   voice/Conferencer.h            CConferencer: the members (the first is the
//                                  local one, served by the pipeline itself),
//                                  each other member with a frame adder and
//                                  two streams made through a factory.
//   audio/conference/ConferenceStreams.h
//                                  the streams the audio engine makes: the
//                                  input stream (jitter buffer, decoder,
//                                  resampling to 16000 Hz, speaker buffer) and
//                                  the output stream (resampling to the
//                                  member's codec rate, encoder).
//   audio/conference/ConferenceMixer.h
//                                  CConferenceMixer: who hears what; mixes
//                                  on the speaker's and the microphone's
//                                  threads and hands each member's encoded
//                                  frame back to CConference.
//
// A frame's way in: CCall (received) -> CConference -> CConferenceVoiceEngine
// -> the member's input stream -> the mixer. Its way out: the mixer (on the
// microphone's thread) -> the member's output stream -> the voice engine's
// frame callback -> CConference -> CCall::SendMediaFrame.
#pragma once
